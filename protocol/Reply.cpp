#include "Reply.h"

#include "AddressList.h"
#include "BaudTable.h"

namespace {
constexpr int ByteMax = 0xFF;
constexpr int NibbleBits = 4;
constexpr int NibbleMask = 0x0F;
constexpr int DigitMax = 9;
}

bool Reply::isPackedBcd(int value)
{
    return value >= 0 && value <= ByteMax && (value >> NibbleBits) <= DigitMax && (value & NibbleMask) <= DigitMax;
}

// A BCD byte reads as its two decimal digits without a leading zero (0x07 -> "7",
// 0x32 -> "32"). Anything else is no address at all and is shown as its code in hex
// ("0x1A", "0x4E2D") rather than as a number the device never sent.
QString Reply::addressText(QChar first)
{
    const int code = first.unicode();
    if (isPackedBcd(code))
        return QString::number((code >> NibbleBits) * 10 + (code & NibbleMask));
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

QString Reply::baudField(QStringView received)
{
    return received.size() > 1 ? QString(received.at(1)) : QString();
}

// A baud code digit becomes its line settings; any other text stays as it is.
QString Reply::settingsText(const QString &shown)
{
    return BaudTable::settingsFor(shown).value_or(shown);
}

QByteArray Reply::bytes(int address, char baudCode)
{
    const char bcd = char(((address / 10) << NibbleBits) | (address % 10));
    return QByteArray{&bcd, 1} + baudCode;
}

std::optional<Reply::Reading> Reply::decode(const QByteArray &bytes)
{
    if (bytes.size() < 2 || !isPackedBcd(quint8(bytes[0])))
        return std::nullopt;
    const int address = (quint8(bytes[0]) >> NibbleBits) * 10 + (bytes[0] & NibbleMask);
    const QString code = QString(QChar(quint8(bytes[1])));
    const auto settings = BaudTable::settingsFor(code);
    if (address < AddressList::First || address > AddressList::Last || !settings)
        return std::nullopt;
    return Reading{address, code, *settings};
}
