#include "CliOutput.h"

#include "AddressList.h"
#include "CliPort.h"

#include <QJsonDocument>

#include <cstdio>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// The columns a text takes on a terminal: two for CJK characters and full-width forms.
qsizetype columns(QStringView text)
{
    qsizetype width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

// The one place where the CLI writes. A Windows console takes the text as UTF-16,
// whatever its code page; everything else (a pipe, a file, a terminal on Linux) gets
// UTF-8, so that --json is UTF-8 everywhere.
void print(FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const QString line = text + u'\n';
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, line.utf16(), DWORD(line.size()), &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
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
        print(stderr, tr("sent %1").arg(hex(frame)));
}

void CliOutput::received(const QByteArray &reply) const
{
    if (m_verbose)
        print(stderr, reply.isEmpty() ? tr("received nothing") : tr("received %1").arg(hex(reply)));
}

QString CliOutput::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// An option or argument line is "  NAMES  DESCRIPTION", a wrapped description's next line
// starts with spaces only; the names never hold two spaces in a row.
QString CliOutput::alignedHelp(const QString &help)
{
    const QString gap = QStringLiteral("  ");
    const auto entry = [&](const QString &line) -> std::optional<std::pair<QString, QString>> {
        const qsizetype split = line.indexOf(gap, gap.size());
        if (!line.startsWith(gap) || split < 0)
            return std::nullopt;
        return std::pair{line.mid(gap.size(), split - gap.size()).trimmed(), line.mid(split).trimmed()};
    };
    const QStringList lines = help.split(u'\n');
    qsizetype width = 0;
    for (const QString &line : lines) {
        if (const auto names = entry(line))
            width = std::max(width, columns(names->first));
    }
    QStringList aligned;
    for (const QString &line : lines) {
        const auto names = entry(line);
        aligned << (names ? gap + names->first + QString(width - columns(names->first), u' ') + gap + names->second
                          : line);
    }
    return aligned.join(u'\n');
}

QJsonObject CliOutput::readingJson(const Reply::Reading &reading)
{
    return {{QStringLiteral("address"), reading.address}, {QStringLiteral("settings"), reading.settings}};
}

QString CliOutput::programDescription()
{
    return tr("Read and set the address and speed of a 7316 device, or commission a row of them.") + u'\n'
        + tr("Written into a pipe or a file, text and JSON are UTF-8.");
}

QString CliOutput::commandArgument()
{
    return tr("command", "the name of the positional argument in the usage line");
}

QString CliOutput::commandList(const QStringList &commands)
{
    QStringList names = commands;
    const QString last = names.takeLast();
    return tr("%1 or %2").arg(names.join(tr(", ", "between the names of a list")), last);
}

QString CliOutput::portHelp()
{
    return tr("COM1-COM8 (mapped as in the window), a device path, rfc2217://HOST:PORT or tcp://HOST:PORT.");
}

QString CliOutput::lineHelp()
{
    return tr("The host's line settings; commission also takes auto, its default: the six in turn.");
}

QString CliOutput::settingsValue()
{
    return tr("SETTINGS", "the value of --line in the help");
}

QString CliOutput::baudHelp()
{
    return tr("set, commission: the new speed, 2400-115200.");
}

QString CliOutput::rateValue()
{
    return tr("RATE", "the value of --baud in the help");
}

QString CliOutput::jsonHelp()
{
    return tr("Print one JSON object.");
}

QString CliOutput::verboseHelp()
{
    return tr("Print each frame sent and received, in hex, on standard error.");
}

QString CliOutput::helpHelp()
{
    return tr("Show this help.");
}

QString CliOutput::giveOneCommand(const QStringList &commands)
{
    return tr("give one command: %1").arg(commandList(commands));
}

QString CliOutput::unknownCommand(const QString &command)
{
    return tr("unknown command: %1").arg(command);
}

QString CliOutput::needsPort(const QString &command)
{
    return tr("%1 needs --port").arg(command);
}

QString CliOutput::notLineSettings(const QString &line)
{
    return tr("--line: not line settings: %1").arg(line);
}

QString CliOutput::notAPort(const QString &name)
{
    return tr("--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT, not %1").arg(name);
}

QString CliOutput::notANetworkPort(const QString &name)
{
    return tr("--port: not rfc2217://HOST:PORT or tcp://HOST:PORT: %1").arg(name);
}

QString CliOutput::serversLine()
{
    return tr("the server's line settings");
}

QString CliOutput::fixedAtServer()
{
    return tr(" (tcp://: the line settings are fixed at the server; change them there, or use rfc2217://)");
}

QString CliOutput::baudTakes()
{
    return tr("--baud takes 2400, 4800, 9600, 19200, 38400 or 115200");
}

QString CliOutput::readingText(const Reply::Reading &reading)
{
    return tr("address %1, %2").arg(AddressList::text(reading.address), reading.settings);
}

QString CliOutput::noReply()
{
    return tr("no reply");
}

QString CliOutput::notAReply(const QByteArray &reply)
{
    return tr("not a 7316 reply: %1").arg(hex(reply));
}
