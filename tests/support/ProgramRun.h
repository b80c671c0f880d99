#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// A program a test starts under an environment of its choosing: its standard input fed,
// its output kept (standard error also line by line, with when each line came), and its
// end awaited with the event loop running, so that the test's own timers and pseudo-
// terminals go on meanwhile.
class ProgramRun
{
public:
    // Only a bound for a run that hangs: waits end as soon as what they wait for comes.
    static constexpr int DefaultTimeoutMs = 15'000;

    // What a finished run printed, as a person reads it: decoded and trimmed.
    struct Result
    {
        int status = -1;
        QString out;
        QString err;
        qint64 ms = 0;
    };

    // The caller's environment without its locale variables, then the settings given
    // ("LANG=zh_CN.UTF-8").
    static QProcessEnvironment withLocale(const QStringList &settings);
    // Runs the program to its end, or for timeoutMs, with its standard input closed.
    static Result finished(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        int timeoutMs = DefaultTimeoutMs);

    // inChild runs in the child between fork and exec: limits, signal dispositions.
    ProgramRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        const std::function<void()> &inChild = {});
    // Kills it if it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void write(const QByteArray &bytes) { m_process.write(bytes); }
    void closeInput() { m_process.closeWriteChannel(); }
    // SIGINT, as Ctrl-C on its terminal.
    void interrupt();
    void sendSignal(int number);
    void kill() { m_process.kill(); }
    qint64 processId() const { return m_process.processId(); }

    // Each true when it came within timeoutMs.
    bool waitForFinished(int timeoutMs = DefaultTimeoutMs);
    // Until standard error holds text; when it does not, says what came instead.
    bool waitForError(const QByteArray &text, int timeoutMs = DefaultTimeoutMs);

    // The exit code once it ended by itself; -1 while it runs or when it was killed.
    int status() const;
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // The signal that ended it; 0 while it runs or when it ended by itself.
    int endingSignal() const;
    // Everything it wrote so far.
    const QByteArray &out();
    const QByteArray &err() const { return m_err; }
    Result result();

    // Standard error's complete lines, and when each came, in ms from the start.
    const QStringList &errorLines() const { return m_errorLines; }
    const QList<qint64> &errorLineTimes() const { return m_errorLineTimes; }
    // When the first or last line starting with prefix came; -1 if none did.
    qint64 firstErrorLineAt(const QString &prefix) const;
    qint64 lastErrorLineAt(const QString &prefix) const;

private:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    void takeError();

    QProcess m_process;
    QElapsedTimer m_clock;
    qint64 m_endedAt = -1;
    QByteArray m_out;
    QByteArray m_err;
    qsizetype m_lineStart = 0;
    QStringList m_errorLines;
    QList<qint64> m_errorLineTimes;
};
