#pragma once

#include "SerialExport.h"

#include <QString>

class QSerialPortInfo;

// What stands behind a port number right now, for the operator: device, adapter, ids.
class SERIAL_EXPORT PortInfo
{
public:
    static QString describe(int port);
    // The adapter's USB vendor:product, "0403:6001"; empty when the port has none.
    static QString usbIds(const QSerialPortInfo &info);
};
