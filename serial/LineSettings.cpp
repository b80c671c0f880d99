/*
 * Reads a line-settings text such as "9600,n,8,1" into a LineSettings and writes one back. parse()
 * cuts the text at its commas, gives each field to a strict helper that answers nullopt for what
 * it does not know, and yields a value only when all four fields hold up. toString() writes the
 * same four fields in the same order, in lower case, so what parse() accepted comes back in one
 * fixed spelling: "9600,N,8,1" becomes "9600,n,8,1".
 */
#include "LineSettings.h"

#include <QList>

namespace {
constexpr qint32 MaxBaud = 4'000'000;
constexpr int MinDataBits = 5;
constexpr int MaxDataBits = 8;
constexpr int FieldCount = 4;

std::optional<LineSettings::Parity> parityOf(QStringView letter)
{
    if (letter.size() != 1)
        return std::nullopt;
    switch (letter.at(0).toLower().unicode()) {
    case u'n': return LineSettings::Parity::None;
    case u'e': return LineSettings::Parity::Even;
    case u'o': return LineSettings::Parity::Odd;
    case u'm': return LineSettings::Parity::Mark;
    case u's': return LineSettings::Parity::Space;
    default: return std::nullopt;
    }
}

std::optional<LineSettings::StopBits> stopBitsOf(QStringView text)
{
    if (text == u"1")
        return LineSettings::StopBits::One;
    if (text == u"1.5")
        return LineSettings::StopBits::OneAndHalf;
    if (text == u"2")
        return LineSettings::StopBits::Two;
    return std::nullopt;
}

// Plain decimal digits only: toInt() would also take signs, spaces and "0x".
std::optional<qint64> digitsOf(QStringView text)
{
    // Nine digits stay below 1,000,000,000, so the sum cannot overflow and the range checks in
    // parse() see the true number. Leading zeros count as digits: "0009600" is 9600.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
}

std::optional<LineSettings> LineSettings::parse(QStringView text)
{
    const QList<QStringView> fields = text.split(u',');
    // Empty fields are kept by the split, so "9600,,8,1" passes this count and fails in parityOf()
    // instead.
    if (fields.size() != FieldCount)
        return std::nullopt;
    const auto baud = digitsOf(fields[0]);
    const auto parity = parityOf(fields[1]);
    const auto dataBits = digitsOf(fields[2]);
    const auto stopBits = stopBitsOf(fields[3]);
    if (!baud || *baud < 1 || *baud > MaxBaud || !parity || !dataBits || *dataBits < MinDataBits
        || *dataBits > MaxDataBits || !stopBits)
        return std::nullopt;
    // The ranges checked above make both narrowing casts lossless.
    return LineSettings{qint32(*baud), *parity, int(*dataBits), *stopBits};
}

QString LineSettings::toString() const
{
    // Both tables are indexed by the enums' values, so their order must follow that of Parity and
    // StopBits; Parity::Odd is 2 and gives 'o'.
    static constexpr char16_t Letters[] = u"neoms";
    static const QString Stops[] = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QChar(Letters[int(parity)]))
        .arg(dataBits)
        .arg(Stops[int(stopBits)]);
}
