/*
 * Gives the commands their shared checks and wording: it validates a bus address, decides which
 * options a command accepts, and turns what came over the line into a text, an error code or JSON
 * fields. Apart from takes(), which asks the virtual methods of the concrete command, the
 * functions are static and keep no state. An answer that is no reading goes to unread(), whose
 * tests run from the most specific finding to the general one.
 */
#include "Command.h"

#include "AddressList.h"
#include "CliPort.h"
#include "LineExchange.h"

#include <QRegularExpression>

#include <algorithm>

// Written without dashes, the form in which QCommandLineOption::names() holds them; needs() puts
// the dashes in front itself. AutoLine is a value of --line, not an option.
const QString Command::PortOption = QStringLiteral("port");
const QString Command::LineOption = QStringLiteral("line");
const QString Command::BaudOption = QStringLiteral("baud");
const QString Command::AutoLine = QStringLiteral("auto");

Command::~Command() = default;

std::optional<int> Command::address(const QString &text)
{
    // The pattern is stricter than toInt(), which would also accept a sign or surrounding spaces,
    // as in "+5". "00" and "33" pass it and are stopped by the range test.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int address = text.toInt();
    if (address < AddressList::First || address > AddressList::Last)
        return std::nullopt;
    return address;
}

bool Command::takes(const QString &option) const
{
    // Both hang on usesPort(), so a command without a port refuses --line as well as --port.
    if (option == PortOption || option == LineOption)
        return usesPort();
    if (option == BaudOption)
        return takesBaud();
    // Kept in a variable because options() returns a new list at each call: begin() and end() of
    // two calls would belong to different lists.
    const QList<QCommandLineOption> own = options();
    return std::any_of(
        own.begin(), own.end(), [&option](const QCommandLineOption &o) { return o.names().contains(option); });
}

QString Command::needs(const QString &command, const QString &option)
{
    return tr("%1 needs --%2", "a command and the option it needs").arg(command, option);
}

QString Command::baudTakes()
{
    return tr("--baud takes 2400, 4800, 9600, 19200, 38400 or 115200");
}

QString Command::fixedAtServer()
{
    return tr(" (tcp://: the line settings are fixed at the server; change them there, or use rfc2217://)");
}

QString Command::noReply()
{
    return tr("no reply");
}

QString Command::serverKept(qint32 baud)
{
    return tr("the server kept %1", "its own speed, not the one asked").arg(baud);
}

QString Command::fixedAtRfc2217Server()
{
    return tr(" (rfc2217://: the server does not take line settings from here, its own apply; check the device, "
              "its wiring and the server's settings)");
}

QString Command::fixedNote(CliPort &port)
{
    // transport() dereferences the pointer, so the port must have been opened before.
    if (!port.transport().settingsFixed())
        return {};
    return port.devicePath().startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive) ? fixedAtRfc2217Server()
                                                                                          : fixedAtServer();
}

// A Telnet server sends its option requests first (IAC, then WILL, WONT, DO, DONT or
// a subnegotiation). A reply with more after it is more than the one reply a device
// sends: another device answered too. What is shown is what came after the echo.
Command::Unread Command::unread(const LineExchange::Answer &answer)
{
    constexpr quint8 Iac = 0xFF;
    constexpr quint8 FirstTelnetCommand = 0xFA;
    const Heard &heard = answer.heard;
    // Comes first because an altered echo means the bytes were disturbed, so what follows it says
    // little about the device.
    if (heard.echo == Heard::Echo::Altered)
        return {CliOutput::Error::EchoAltered,
            tr("the request came back altered (%1): another device is talking on the line at the same time?")
                .arg(CliOutput::dump(heard.echoed))};
    const QByteArray after = heard.afterEcho();
    const QString dump = CliOutput::dump(after);
    // The size is tested before the second byte is read, and the casts are needed because char may
    // be signed. FF FD counts as Telnet; FF FF does not, being Telnet's way of sending FF as data.
    if (after.size() >= 2 && quint8(after[0]) == Iac && quint8(after[1]) >= FirstTelnetCommand
        && quint8(after[1]) != Iac)
        return {
            CliOutput::Error::TelnetServer, tr("the server speaks Telnet (%1), not raw TCP: use rfc2217://").arg(dump)};
    // Length alone is not enough: the first ReplyLength bytes must decode as a reply. A longer run
    // of noise falls through to NotAReply.
    if (heard.reply.size() > LineExchange::ReplyLength && Reply::decode(heard.reply.left(LineExchange::ReplyLength)))
        return {
            CliOutput::Error::SeveralReplies, tr("more than one device on the line? %1 is not one reply").arg(dump)};
    return {CliOutput::Error::NotAReply, tr("not a 7316 reply: %1").arg(dump)};
}

QString Command::silenceNote(const LineExchange::Answer &answer)
{
    if (answer.heard.echoed.isEmpty())
        return {};
    return tr(" (only the request's echo came back: the line works, but no device answered)");
}

void Command::addAnswer(QJsonObject &result, const LineExchange::Answer &answer)
{
    // Inserted even when no bytes came, so a script finds the key in each answer.
    result.insert(QStringLiteral("reply"), CliOutput::hex(answer.bytes));
    if (!answer.heard.echoed.isEmpty())
        result.insert(QStringLiteral("echo"), CliOutput::hex(answer.heard.echoed));
    if (!answer.heard.idle.isEmpty())
        result.insert(QStringLiteral("idle"), CliOutput::hex(answer.heard.idle));
}

QString Command::readingText(const Reply::Reading &reading)
{
    // The text uses the address as AddressList writes it, while readingJson() passes on the bare
    // value for scripts.
    return tr("address %1, %2").arg(AddressList::text(reading.address), reading.settings);
}

QJsonObject Command::readingJson(const Reply::Reading &reading)
{
    return {{QStringLiteral("address"), reading.address}, {QStringLiteral("settings"), reading.settings}};
}
