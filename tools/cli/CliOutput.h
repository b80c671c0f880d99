#pragma once

#include <QByteArray>
#include <QCoreApplication>

class Heard;
#include <QJsonObject>
#include <QString>

// Everything param7316-cli prints, as text or as JSON: the callers hand it their texts,
// already in the run's language; the JSON keys, the status and the error codes are
// the same in every language.
class CliOutput
{
    Q_DECLARE_TR_FUNCTIONS(CliOutput)

public:
    enum Status { Done = 0, NoReply = 1, Usage = 2, PortError = 3 };
    // Why a command failed: the "error" of its JSON result, a stable code for scripts
    // (docs/cli.md lists them). Each belongs to one exit status.
    enum class Error {
        Usage,
        RecordExists,
        NotARecord,
        RecordUnreadable,
        RecordUnwritable,
        RecordNotWritten,
        RecordInUse,
        SettingsUnusable,
        NoReply,
        NotAReply,
        SeveralReplies,
        EchoAltered,
        TelnetServer,
        SpeedKept,
        Mismatch,
        NoDevice,
        NoPermission,
        PortInUse,
        NotSerial,
        NoUart,
        OpenFailed,
        BadAddress,
        ConnectionRefused,
        UnknownHost,
        Unreachable,
        TimedOut,
        ConnectionClosed,
        NoNetworkModule,
        PortLost,
    };

    void setJson(bool json) { m_json = json; }
    bool json() const { return m_json; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    void setCommand(const QString &command) { m_command = command; }
    // The port as given with --port, and the device it stands for once chosen.
    void setPort(const QString &name, const QString &device = {});

    // The command's result, its last output: text on standard output, or one JSON
    // object on standard output. Returns Done.
    int finish(const QString &text, QJsonObject result = {}) const;
    // The same for a command that failed: its text on standard error, or the JSON
    // object with "error". Returns the error's exit status.
    int fail(Error error, const QString &text, QJsonObject result = {}) const;
    // A command line or a file that cannot be used: the text after the program's name,
    // for a wrong command line with a pointer to --help.
    int usage(const QString &text, Error error = Error::Usage) const;
    // Text on standard output as it stands, also with --json (the help).
    int plain(const QString &text) const;
    // One JSON object on standard output before the result (with --json only).
    void object(const QJsonObject &object) const;
    // A line on standard output before the result (without --json only).
    void line(const QString &text) const;
    // A line on standard error: progress, a prompt, the next step.
    void progress(const QString &text) const;
    // With --verbose, each frame sent and each reply received, in hex, on standard error.
    void sent(const QByteArray &frame) const;
    void received(const QByteArray &reply) const;
    // With --verbose, what of it was the line's echo of the request and idle-line bytes.
    void takenOut(const Heard &heard) const;

    static QString hex(const QByteArray &bytes);
    // The hex of an answer for a person: at most the first DumpLimit bytes, then how
    // many there were.
    static constexpr qsizetype DumpLimit = 64;
    static QString dump(const QByteArray &bytes);
    static Status statusOf(Error error);

private:
    int deliver(int status, const QString &text, QJsonObject object) const;

    bool m_json = false;
    bool m_verbose = false;
    QString m_command;
    QString m_port;
    QString m_device;
};
