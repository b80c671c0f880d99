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
