#pragma once

#include <QString>

// What stands behind a port number right now, for the operator: device, adapter, ids.
class PortInfo
{
public:
    static QString describe(int port);
};
