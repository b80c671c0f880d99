#pragma once

#include <QString>

// Which device stands behind port number n: PARAM7316_COMn if set, else the system's
// usual name (COMn on Windows, /dev/ttyS{n-1} elsewhere).
class PortMap
{
public:
    static constexpr int First = 1;
    static constexpr int Last = 8;

    static QString variableFor(int port);
    static QString deviceFor(int port);
    static bool isMapped(int port);
};
