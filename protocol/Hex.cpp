/*
 * Formats bytes as upper-case hex pairs separated by spaces.
 */
#include "Hex.h"

QString Hex::text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
