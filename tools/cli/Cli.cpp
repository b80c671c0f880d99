#include "Cli.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "Frame.h"
#include "LineExchange.h"
#include "LineSettings.h"
#include "PortMap.h"
#include "PortMessage.h"
#include "Reply.h"
#include "SerialComm.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <cstdio>

namespace {
constexpr int ReadLimitMs = 1000;
constexpr int ScanLimitMs = 300;

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

void print(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString readingText(const Reply::Reading &reading)
{
    return QStringLiteral("address %1, %2").arg(AddressList::text(reading.address), reading.settings);
}

QJsonObject readingJson(const Reply::Reading &reading)
{
    return {{QStringLiteral("address"), reading.address}, {QStringLiteral("settings"), reading.settings}};
}

std::optional<int> addressOf(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int address = text.toInt();
    if (address < AddressList::First || address > AddressList::Last)
        return std::nullopt;
    return address;
}
}

Cli::Cli() = default;
Cli::~Cli() = default;

int Cli::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Read and set the address and speed of a 7316 device."));
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("ports, read, set or scan"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("COM1-COM8 (mapped as in the window) or a device path."), QStringLiteral("P"));
    const QCommandLineOption line(QStringLiteral("line"), QStringLiteral("The host's line settings."),
        QStringLiteral("SETTINGS"), BaudTable::DefaultSettings);
    const QCommandLineOption addr(
        QStringLiteral("addr"), QStringLiteral("set: the new address, 01-32."), QStringLiteral("NN"));
    const QCommandLineOption baud(
        QStringLiteral("baud"), QStringLiteral("set: the new speed, 2400-115200."), QStringLiteral("RATE"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"), QStringLiteral("Print each frame sent and received, in hex, on standard error."));
    const QCommandLineOption help(
        QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOptions({port, line, addr, baud, json, verbose, help});

    const bool parsed = parser.parse(arguments);
    m_json = parser.isSet(json);
    m_verbose = parser.isSet(verbose);
    if (!parsed)
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return Done;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usage(QStringLiteral("give one command: ports, read, set or scan"));
    m_command = positional.first();
    if (m_command == u"ports")
        return ports();
    if (m_command != u"read" && m_command != u"set" && m_command != u"scan")
        return usage(QStringLiteral("unknown command: %1").arg(m_command));

    if (!parser.isSet(port))
        return usage(QStringLiteral("%1 needs --port").arg(m_command));
    m_line = parser.value(line);
    if (!LineSettings::parse(m_line))
        return usage(QStringLiteral("--line: not line settings: %1").arg(m_line));
    QString error;
    if (!selectPort(parser.value(port), &error))
        return usage(error);
    if (m_command == u"read")
        return read();
    if (m_command == u"scan")
        return scan();

    const auto address = addressOf(parser.value(addr));
    if (!address)
        return usage(QStringLiteral("--addr takes 01 to 32"));
    const auto code = BaudTable::codeForRate(parser.value(baud));
    if (!code)
        return usage(QStringLiteral("--baud takes 2400, 4800, 9600, 19200, 38400 or 115200"));
    return set(*address, *code);
}

int Cli::usage(const QString &text)
{
    return finish(Usage, QStringLiteral("param7316-cli: %1").arg(text), {{QStringLiteral("error"), text}});
}

// COM1-COM8 go through the same mapping as the window; anything else must be a device.
bool Cli::selectPort(const QString &name, QString *error)
{
    m_port = std::make_unique<SerialComm>();
    m_portName = name;
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"));
    if (const auto match = com.match(name); match.hasMatch()) {
        m_port->setCommPort(match.captured(1).toInt());
        return true;
    }
#ifdef Q_OS_WIN
    const bool device = !name.isEmpty();
#else
    const bool device = name.startsWith(u'/');
#endif
    if (!device) {
        *error = QStringLiteral("--port takes COM1 to COM8 or a device path, not %1").arg(name);
        return false;
    }
    m_port->setDeviceOverride(name);
    return true;
}

int Cli::openPort()
{
    m_port->setSettings(m_line);
    m_port->setRThreshold(1);
    m_port->setPortOpen(true);
    if (m_port->PortOpen())
        return Done;
    return finish(
        PortError, PortMessage::openFailed(*m_port), {{QStringLiteral("error"), PortMessage::openFailed(*m_port)}});
}

int Cli::finish(int status, const QString &text, QJsonObject result)
{
    if (!m_json) {
        print(status == Done ? stdout : stderr, text);
        return status;
    }
    static const char *const Names[] = {"ok", "no reply", "usage", "port error"};
    result.insert(QStringLiteral("command"), m_command);
    result.insert(QStringLiteral("status"), QLatin1String(Names[status]));
    if (!m_portName.isEmpty()) {
        result.insert(QStringLiteral("port"), m_portName);
        if (m_port)
            result.insert(QStringLiteral("device"), m_port->devicePath());
    }
    if (!result.contains(QStringLiteral("message")))
        result.insert(QStringLiteral("message"), text);
    print(stdout, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    return status;
}

int Cli::ports()
{
    QStringList lines{QStringLiteral("serial ports:")};
    QJsonArray found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString ids;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            ids = QStringLiteral("%1:%2")
                      .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        lines << QStringLiteral("  %1  %2  %3").arg(info.systemLocation(), info.description(), ids);
        found.append(QJsonObject{{QStringLiteral("path"), info.systemLocation()},
            {QStringLiteral("description"), info.description()}, {QStringLiteral("usb"), ids}});
    }
    if (found.isEmpty())
        lines << QStringLiteral("  (none found)");
    lines << QStringLiteral("COM1-COM8:");
    QJsonArray mapping;
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        const QString device = PortMap::deviceFor(port);
        const bool mapped = PortMap::isMapped(port);
        const QString name = PortMap::nameFor(port);
        lines << QStringLiteral("  %1 -> %2%3")
                     .arg(name, device, mapped ? QStringLiteral(" (%1)").arg(PortMap::variableFor(port)) : QString());
        mapping.append(QJsonObject{
            {QStringLiteral("port"), name}, {QStringLiteral("device"), device}, {QStringLiteral("mapped"), mapped}});
    }
    return finish(Done, lines.join(u'\n'), {{QStringLiteral("ports"), found}, {QStringLiteral("mapping"), mapping}});
}

int Cli::read()
{
    if (const int status = openPort())
        return status;
    LineExchange line(*m_port, m_verbose);
    const QByteArray reply = line.exchange(Frame::readFrame(), ReadLimitMs);
    QJsonObject result{{QStringLiteral("reply"), hex(reply)}, {QStringLiteral("line"), m_line}};
    if (reply.isEmpty())
        return finish(NoReply, QStringLiteral("no reply"), result);
    const auto reading = Reply::decode(reply);
    if (!reading)
        return finish(NoReply, QStringLiteral("not a 7316 reply: %1").arg(hex(reply)), result);
    const QJsonObject values = readingJson(*reading);
    for (auto it = values.begin(); it != values.end(); ++it)
        result.insert(it.key(), it.value());
    return finish(Done, readingText(*reading), result);
}

// The device answers a set frame at its old speed and talks at the new one after it:
// the read-back goes out at the new speed.
int Cli::set(int address, const QString &code)
{
    const auto settings = BaudTable::settingsFor(code);
    if (!settings)
        return usage(QStringLiteral("no line settings for baud code %1").arg(code));
    if (const int status = openPort())
        return status;
    const QString &target = *settings;
    const QString addressText = AddressList::text(address);
    LineExchange line(*m_port, m_verbose);
    const QByteArray answer = line.exchange(Frame::setFrame(addressText, code), ReadLimitMs);
    m_port->setSettings(target);
    const QByteArray reply = line.exchange(Frame::readFrame(), ReadLimitMs);
    QJsonObject result{{QStringLiteral("asked"),
                           QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("settings"), target}}},
        {QStringLiteral("answer"), hex(answer)}, {QStringLiteral("reply"), hex(reply)}};
    const auto reading = Reply::decode(reply);
    if (!reading)
        return finish(NoReply,
            reply.isEmpty() ? QStringLiteral("no reply at %1 after the set frame").arg(target)
                            : QStringLiteral("not a 7316 reply at %1: %2").arg(target, hex(reply)),
            result);
    result.insert(QStringLiteral("reading"), readingJson(*reading));
    if (reading->address != address || reading->code != code)
        return finish(NoReply,
            QStringLiteral("mismatch: asked for address %1, %2; the device reports %3")
                .arg(addressText, target, readingText(*reading)),
            result);
    return finish(Done, readingText(*reading) + QStringLiteral(" (confirmed)"), result);
}

int Cli::scan()
{
    if (const int status = openPort())
        return status;
    LineExchange line(*m_port, m_verbose);
    QJsonArray tried;
    for (const QString &settings : BaudTable::settingsList()) {
        m_port->setSettings(settings);
        const QByteArray reply = line.exchange(Frame::readFrame(), ScanLimitMs);
        const auto reading = Reply::decode(reply);
        print(stderr,
            QStringLiteral("scan: %1 %2")
                .arg(settings,
                    reading               ? readingText(*reading)
                        : reply.isEmpty() ? QStringLiteral("no reply")
                                          : hex(reply)));
        tried.append(QJsonObject{{QStringLiteral("line"), settings}, {QStringLiteral("reply"), hex(reply)}});
        if (reading) {
            QJsonObject result = readingJson(*reading);
            result.insert(QStringLiteral("tried"), tried);
            return finish(Done, QStringLiteral("found at %1: %2").arg(settings, readingText(*reading)), result);
        }
    }
    return finish(NoReply, QStringLiteral("no reply at any of the six speeds"), {{QStringLiteral("tried"), tried}});
}
