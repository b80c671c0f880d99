#pragma once

#include "CliOutput.h"
#include "LineExchange.h"
#include "Reply.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class CliPort;
class QCommandLineParser;

// One command of param7316-cli: its name, the options only it takes, and what it does
// with the port the command line chose. Holds the texts that several commands say.
class Command
{
    Q_DECLARE_TR_FUNCTIONS(Command)

public:
    // The options that the commands talking to a device share.
    static const QString PortOption;
    static const QString LineOption;
    static const QString BaudOption;
    // --line auto: the commands that look for the device's speed themselves.
    static const QString AutoLine;

    virtual ~Command();

    // A bus address as given on the command line, "1" to "32" or "01" to "32".
    static std::optional<int> address(const QString &text);

    virtual QString name() const = 0;
    virtual QList<QCommandLineOption> options() const { return {}; }
    // False for a command that never touches a port (the port list).
    virtual bool usesPort() const { return true; }
    virtual bool takesAutoLine() const { return false; }
    virtual bool takesBaud() const { return false; }
    // Whether an option of the command line is this command's: its own, or one of the
    // shared ones it uses. The others are refused, not ignored.
    bool takes(const QString &option) const;
    // Runs with the port selected (not yet opened) when usesPort(); returns the exit status.
    virtual int run(const QCommandLineParser &parser, CliPort &port, CliOutput &output) = 0;

    // An option the command cannot do without, not given: "set needs --baud".
    static QString needs(const QString &command, const QString &option);
    static QString baudTakes();
    // Over tcp:// the server's line settings apply, whatever is asked.
    static QString fixedAtServer();
    static QString noReply();
    // An RFC 2217 server that answered the speed asked with its own: it kept that one.
    static QString serverKept(qint32 baud);
    // Over rfc2217:// to a server that takes no line settings from here.
    static QString fixedAtRfc2217Server();
    // The one of the two that applies to the open port, empty where the settings are ours.
    static QString fixedNote(CliPort &port);
    // What an answer that is no reading was, for a person and for a script.
    struct Unread
    {
        CliOutput::Error error;
        QString text;
    };
    static Unread unread(const LineExchange::Answer &answer);
    // After "no reply": what did come, the request's echo (the link works, no device
    // answered); empty when nothing did.
    static QString silenceNote(const LineExchange::Answer &answer);
    // The answer's bytes as they came ("reply"), and what was taken out of them: the
    // echo ("echo") and idle-line bytes ("idle"), where there were any.
    static void addAnswer(QJsonObject &result, const LineExchange::Answer &answer);
    static QString readingText(const Reply::Reading &reading);
    static QJsonObject readingJson(const Reply::Reading &reading);
};
