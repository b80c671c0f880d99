#pragma once

#include "SerialExport.h"

#include <QSerialPortInfo>
#include <QString>

// What stands behind a port number right now, for the operator: device, adapter, ids.
class SERIAL_EXPORT PortInfo
{
public:
    static QString describe(int port);
    // Whether a local device is there; info gets the system's entry for it when it is
    // one of the serial ports the system lists (on Windows the only way to be there).
    static bool present(const QString &device, QSerialPortInfo *info);
    // The adapter's USB vendor:product, "0403:6001"; empty when the port has none.
    static QString usbIds(const QSerialPortInfo &info);
};
