#pragma once

#include "SerialExport.h"

#include <QString>

// Which device stands behind port number n: PARAM7316_COMn if set, else the system's
// usual name (COMn on Windows, /dev/ttyS{n-1} elsewhere).
class SERIAL_EXPORT PortMap
{
public:
    static constexpr int First = 1;
    static constexpr int Last = 8;

    // The name the operator picks: "COM1" for port 1.
    static QString nameFor(int port);
    static QString variableFor(int port);
    static QString deviceFor(int port);
    static bool isMapped(int port);
    // A typical adapter's name on this platform, for the operator's examples.
    static QString exampleDevice();
};
