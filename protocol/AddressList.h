#pragma once

#include <QStringList>

// The bus addresses a 7316 accepts, as the two-digit texts the set frame carries.
class AddressList
{
public:
    static constexpr int First = 1;
    static constexpr int Last = 32;

    static QStringList entries();
};
