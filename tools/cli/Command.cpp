#include "Command.h"

#include "AddressList.h"

#include <QRegularExpression>

const QString Command::PortOption = QStringLiteral("port");
const QString Command::LineOption = QStringLiteral("line");
const QString Command::BaudOption = QStringLiteral("baud");
const QString Command::AutoLine = QStringLiteral("auto");

Command::~Command() = default;

std::optional<int> Command::address(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int address = text.toInt();
    if (address < AddressList::First || address > AddressList::Last)
        return std::nullopt;
    return address;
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

QString Command::readingText(const Reply::Reading &reading)
{
    return tr("address %1, %2").arg(AddressList::text(reading.address), reading.settings);
}

QJsonObject Command::readingJson(const Reply::Reading &reading)
{
    return {{QStringLiteral("address"), reading.address}, {QStringLiteral("settings"), reading.settings}};
}
