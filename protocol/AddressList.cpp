#include "AddressList.h"

QStringList AddressList::entries()
{
    QStringList list;
    for (int address = First; address <= Last; ++address)
        list.append(QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0')));
    return list;
}
