/*
 * Formats bus addresses as zero-padded decimal texts and lists the whole range, "01" to "32".
 */
#include "AddressList.h"

QStringList AddressList::entries()
{
    QStringList list;
    for (int address = First; address <= Last; ++address)
        list.append(text(address));
    return list;
}

QString AddressList::text(int address)
{
    return QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0'));
}
