#pragma once

#include "SerialControl.h"
#include "SerialExport.h"

#include <QString>

// The operator's messages about the port, in Chinese, naming the port and its device.
class SERIAL_EXPORT PortMessage
{
public:
    static QString openFailed(const SerialControl &port);
    static QString lost(const SerialControl &port);

    static QString portName(const SerialControl &port);
};
