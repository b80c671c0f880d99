#pragma once

#include "SerialExport.h"

#include <QString>

// What stands behind a port number right now, for the operator: device, adapter, ids.
class SERIAL_EXPORT PortInfo
{
public:
    static QString describe(int port);
};
