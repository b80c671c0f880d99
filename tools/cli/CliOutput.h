#pragma once

#include "Reply.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class CliPort;

// Everything param7316-cli prints, as text or as JSON, and the person-facing texts
// that more than one command (or the command line itself) uses. The texts are in the
// run's language; the JSON keys and every value but "message" and "error" are not.
class CliOutput
{
    Q_DECLARE_TR_FUNCTIONS(CliOutput)

public:
    enum Status { Done = 0, NoReply = 1, Usage = 2, PortError = 3 };

    void setJson(bool json) { m_json = json; }
    bool json() const { return m_json; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    void setCommand(const QString &command) { m_command = command; }
    void setPort(const CliPort *port) { m_port = port; }

    // The command's result, its last output: text on standard output (standard error
    // when it failed), or one JSON object on standard output. Returns the status.
    int finish(int status, const QString &text, QJsonObject result = {}) const;
    int usage(const QString &text) const;
    int portError(const QString &text) const;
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

    static QString hex(const QByteArray &bytes);
    // The parser's help with its columns lined up on a terminal, where a Chinese
    // character takes two columns (the parser counts one).
    static QString alignedHelp(const QString &help);
    static QJsonObject readingJson(const Reply::Reading &reading);

    // Shared texts.
    static QString programDescription();
    static QString commandArgument();
    static QString commandList(const QStringList &commands);
    static QString portHelp();
    static QString lineHelp();
    static QString settingsValue();
    static QString baudHelp();
    static QString rateValue();
    static QString jsonHelp();
    static QString verboseHelp();
    static QString helpHelp();
    static QString giveOneCommand(const QStringList &commands);
    static QString unknownCommand(const QString &command);
    static QString needsPort(const QString &command);
    static QString notLineSettings(const QString &line);
    static QString notAPort(const QString &name);
    static QString notANetworkPort(const QString &name);
    // Over tcp:// the server's line settings apply, whatever is asked.
    static QString serversLine();
    static QString fixedAtServer();
    static QString baudTakes();
    static QString readingText(const Reply::Reading &reading);
    static QString noReply();
    static QString notAReply(const QByteArray &reply);

private:
    QJsonObject withContext(int status, QJsonObject object) const;

    bool m_json = false;
    bool m_verbose = false;
    QString m_command;
    const CliPort *m_port = nullptr;
};
