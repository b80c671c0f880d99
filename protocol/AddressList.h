#pragma once

#include <QStringList>

// The bus addresses a 7316 accepts, as the two-digit texts the set frame carries.
class AddressList
{
public:
    static constexpr int First = 1;
    static constexpr int Last = 32;

    static QStringList entries();
    // The two-digit text of an address, as the set frame carries it: 5 -> "05".
    static QString text(int address);
};
