#include "CliOutput.h"

#include "AddressList.h"
#include "CliPort.h"

#include <QJsonDocument>

#include <cstdio>

namespace {
void print(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// The "status" field of a JSON result, by exit status.
const char *const StatusNames[] = {"ok", "no reply", "usage", "port error"};
}

QJsonObject CliOutput::withContext(int status, QJsonObject object) const
{
    object.insert(QStringLiteral("command"), m_command);
    object.insert(QStringLiteral("status"), QLatin1String(StatusNames[status]));
    if (m_port && !m_port->name().isEmpty()) {
        object.insert(QStringLiteral("port"), m_port->name());
        if (m_port->isSelected())
            object.insert(QStringLiteral("device"), m_port->devicePath());
    }
    return object;
}

int CliOutput::finish(int status, const QString &text, QJsonObject result) const
{
    if (!m_json) {
        print(status == Done ? stdout : stderr, text);
        return status;
    }
    result = withContext(status, std::move(result));
    if (!result.contains(QStringLiteral("message")))
        result.insert(QStringLiteral("message"), text);
    print(stdout, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    return status;
}

int CliOutput::usage(const QString &text) const
{
    return finish(Usage, QStringLiteral("param7316-cli: %1").arg(text), {{QStringLiteral("error"), text}});
}

int CliOutput::portError(const QString &text) const
{
    return finish(PortError, text, {{QStringLiteral("error"), text}});
}

int CliOutput::plain(const QString &text) const
{
    print(stdout, text);
    return Done;
}

void CliOutput::object(const QJsonObject &object) const
{
    if (m_json)
        print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void CliOutput::line(const QString &text) const
{
    if (!m_json)
        print(stdout, text);
}

void CliOutput::progress(const QString &text) const
{
    print(stderr, text);
}

void CliOutput::sent(const QByteArray &frame) const
{
    if (m_verbose)
        print(stderr, QStringLiteral("sent %1").arg(hex(frame)));
}

void CliOutput::received(const QByteArray &reply) const
{
    if (m_verbose)
        print(stderr, QStringLiteral("received %1").arg(reply.isEmpty() ? QStringLiteral("nothing") : hex(reply)));
}

QString CliOutput::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QJsonObject CliOutput::readingJson(const Reply::Reading &reading)
{
    return {{QStringLiteral("address"), reading.address}, {QStringLiteral("settings"), reading.settings}};
}

QString CliOutput::programDescription()
{
    return QStringLiteral("Read and set the address and speed of a 7316 device, or commission a row of them.");
}

QString CliOutput::commandList(const QStringList &commands)
{
    QStringList names = commands;
    const QString last = names.takeLast();
    return QStringLiteral("%1 or %2").arg(names.join(QStringLiteral(", ")), last);
}

QString CliOutput::portHelp()
{
    return QStringLiteral(
        "COM1-COM8 (mapped as in the window), a device path, rfc2217://HOST:PORT or tcp://HOST:PORT.");
}

QString CliOutput::lineHelp()
{
    return QStringLiteral("The host's line settings; commission also takes auto, its default: the six in turn.");
}

QString CliOutput::baudHelp()
{
    return QStringLiteral("set, commission: the new speed, 2400-115200.");
}

QString CliOutput::jsonHelp()
{
    return QStringLiteral("Print one JSON object.");
}

QString CliOutput::verboseHelp()
{
    return QStringLiteral("Print each frame sent and received, in hex, on standard error.");
}

QString CliOutput::helpHelp()
{
    return QStringLiteral("Show this help.");
}

QString CliOutput::giveOneCommand(const QStringList &commands)
{
    return QStringLiteral("give one command: %1").arg(commandList(commands));
}

QString CliOutput::unknownCommand(const QString &command)
{
    return QStringLiteral("unknown command: %1").arg(command);
}

QString CliOutput::needsPort(const QString &command)
{
    return QStringLiteral("%1 needs --port").arg(command);
}

QString CliOutput::notLineSettings(const QString &line)
{
    return QStringLiteral("--line: not line settings: %1").arg(line);
}

QString CliOutput::notAPort(const QString &name)
{
    return QStringLiteral("--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT, not %1")
        .arg(name);
}

QString CliOutput::notANetworkPort(const QString &name)
{
    return QStringLiteral("--port: not rfc2217://HOST:PORT or tcp://HOST:PORT: %1").arg(name);
}

QString CliOutput::serversLine()
{
    return QStringLiteral("the server's line settings");
}

QString CliOutput::fixedAtServer()
{
    return QStringLiteral(" (tcp://: the line settings are fixed at the server; change them there, or use rfc2217://)");
}

QString CliOutput::baudTakes()
{
    return QStringLiteral("--baud takes 2400, 4800, 9600, 19200, 38400 or 115200");
}

QString CliOutput::readingText(const Reply::Reading &reading)
{
    return QStringLiteral("address %1, %2").arg(AddressList::text(reading.address), reading.settings);
}

QString CliOutput::noReply()
{
    return QStringLiteral("no reply");
}

QString CliOutput::notAReply(const QByteArray &reply)
{
    return QStringLiteral("not a 7316 reply: %1").arg(hex(reply));
}
