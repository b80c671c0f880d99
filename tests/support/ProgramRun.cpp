/*
 * Runs a child through QProcess and gathers its standard error as it arrives: the handlers
 * connected in the constructor call takeError(), which appends to m_err and stamps each complete
 * line with a clock started just before the launch. The finished handler turns m_endedAt from -1
 * into a time, and status(), endingSignal() and waitForFinished() take that as the sign of the
 * end. Both public waits go through waitUntil(). Standard output stays in QProcess's buffer until
 * out() or result() collects it.
 */
#include "ProgramRun.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>

QProcessEnvironment ProgramRun::withLocale(const QStringList &settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LANGUAGE outrank LANG, so one left over from the caller would override a setting
    // such as LANG=zh_CN.UTF-8.
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"})
        environment.remove(QLatin1String(variable));
    // Only the first equals sign divides name from value: A=b=c sets A to b=c.
    for (const QString &setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return environment;
}

ProgramRun::Result ProgramRun::finished(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    ProgramRun run(program, arguments, environment);
    run.closeInput();
    run.waitForFinished(timeoutMs);
    return run.result();
}

ProgramRun::ProgramRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
    const std::function<void()> &inChild)
{
    m_process.setProcessEnvironment(environment);
    if (inChild)
        m_process.setChildProcessModifier(inChild);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { takeError(); });
    QObject::connect(&m_process, &QProcess::finished, &m_process, [this] {
        // The last output is taken in before m_endedAt is set, so whoever sees the end also sees
        // all of standard error.
        takeError();
        m_endedAt = m_clock.elapsed();
    });
    m_clock.start();
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000))
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(m_process.errorString()));
}

ProgramRun::~ProgramRun()
{
    if (isRunning()) {
        // Waiting here lets the finished handler run while the members it writes to still exist;
        // m_process is declared before them and so is destroyed after them.
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void ProgramRun::interrupt()
{
    sendSignal(SIGINT);
}

// Once it has ended there is no process id: kill(0) would signal the whole group.
void ProgramRun::sendSignal(int number)
{
    if (const qint64 pid = m_process.processId(); pid > 0 && isRunning())
        ::kill(pid_t(pid), number);
}

bool ProgramRun::waitForFinished(int timeoutMs)
{
    return waitUntil([this] { return m_endedAt >= 0; }, timeoutMs);
}

bool ProgramRun::waitForError(const QByteArray &text, int timeoutMs)
{
    if (waitUntil([this, &text] { return m_err.contains(text); }, timeoutMs))
        return true;
    qWarning("waited for \"%s\" on standard error, got:\n%s", text.constData(), m_err.constData());
    return false;
}

// Sleeps in the event loop until the process reports output or its end, or the time is up.
bool ProgramRun::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The constructor's handlers were connected first and so run first: by the time the loop
        // quits, done() can see the new output or the end.
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        limit.start(int(deadline.remainingTime()));
        loop.exec();
    }
    return done();
}

void ProgramRun::takeError()
{
    m_err += m_process.readAllStandardError();
    // Only complete lines are split off: after "ab\ncd" the list gains "ab" and m_lineStart is 3,
    // and "cd" waits for its newline. Until then it is in m_err alone.
    for (qsizetype end = m_err.indexOf('\n', m_lineStart); end >= 0; end = m_err.indexOf('\n', m_lineStart)) {
        m_errorLines << QString::fromLocal8Bit(m_err.mid(m_lineStart, end - m_lineStart));
        m_errorLineTimes << m_clock.elapsed();
        m_lineStart = end + 1;
    }
}

int ProgramRun::status() const
{
    return m_endedAt >= 0 && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Qt keeps a killed child's signal as its exit code.
int ProgramRun::endingSignal() const
{
    return m_endedAt >= 0 && m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0;
}

const QByteArray &ProgramRun::out()
{
    m_out += m_process.readAllStandardOutput();
    return m_out;
}

ProgramRun::Result ProgramRun::result()
{
    return {status(), QString::fromLocal8Bit(out()).trimmed(), QString::fromLocal8Bit(m_err).trimmed(),
        m_endedAt >= 0 ? m_endedAt : m_clock.elapsed()};
}

qint64 ProgramRun::firstErrorLineAt(const QString &prefix) const
{
    for (qsizetype i = 0; i < m_errorLines.size(); ++i) {
        if (m_errorLines[i].startsWith(prefix))
            return m_errorLineTimes[i];
    }
    return -1;
}

qint64 ProgramRun::lastErrorLineAt(const QString &prefix) const
{
    for (qsizetype i = m_errorLines.size() - 1; i >= 0; --i) {
        if (m_errorLines[i].startsWith(prefix))
            return m_errorLineTimes[i];
    }
    return -1;
}
