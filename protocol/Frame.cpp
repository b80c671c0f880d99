#include "Frame.h"

namespace {
constexpr char16_t SetCommand[] = u"FFTO";
constexpr char16_t SetTrailer[] = u"0301";
constexpr char16_t ReadCommand[] = u"FFTI";
constexpr int SumMask = 0x7F;
constexpr int LiftLimit = 32;
constexpr char16_t Latin1Max = 0xFF;
constexpr char Unsendable = '?';
}

// The sum runs over UTF-16 code units. Only the low seven bits of a code unit reach
// the sum, so a character typed outside ASCII adds (code & 0x7F), whatever plane it
// belongs to; a surrogate pair adds its two halves. Any payload length is accepted.
QChar Frame::CheckChar(QStringView payload)
{
    int sum = 0;
    for (QChar c : payload)
        sum = (sum + c.unicode()) & SumMask;
    if (sum <= LiftLimit)
        sum += LiftLimit;
    return QChar(char16_t(sum));
}

QString Frame::framed(QStringView payload)
{
    return QChar(StartMarker) + payload.toString() + CheckChar(payload) + QChar(EndMarker);
}

QString Frame::setText(QStringView addressText, QStringView baudCode)
{
    QString payload;
    payload.reserve(addressText.size() + baudCode.size() + 8);
    payload.append(SetCommand).append(addressText).append(baudCode).append(SetTrailer);
    return framed(payload);
}

QString Frame::readText()
{
    return framed(ReadCommand);
}

// Each character travels as one byte: its code for U+0000..U+00FF, '?' above that
// (the line cannot carry it). The check character still counts the character's own
// code, so a frame holding such a character fails the device's check instead of
// passing with an address the operator did not type.
QByteArray Frame::toLine(QStringView frameText)
{
    QByteArray bytes;
    bytes.reserve(frameText.size());
    for (QChar c : frameText)
        bytes.append(c.unicode() <= Latin1Max ? char(c.unicode()) : Unsendable);
    return bytes;
}

QByteArray Frame::setFrame(QStringView addressText, QStringView baudCode)
{
    return toLine(setText(addressText, baudCode));
}

QByteArray Frame::readFrame()
{
    return toLine(readText());
}
