#pragma once

#include "SerialExport.h"

#include <QSerialPortInfo>
#include <QString>
#include <optional>

// What stands behind a port number right now, for the operator: device, adapter, ids.
class SERIAL_EXPORT PortInfo
{
public:
    // The device and whether it is there, then how the port is mapped or can be.
    static QString describe(int port);
    // "COM1 → /dev/ttyUSB0 (FT232R USB UART, FTDI, 0403:6001, 驱动 ftdi_sio)": the device
    // and whether it is there.
    static QString presence(int port);

    // What the system tells of a device that is there.
    struct Details
    {
        QString description;
        QString manufacturer;
        // "0403:6001"
        QString ids;
        // The kernel driver behind it ("ftdi_sio"), on Linux.
        QString driver;
    };
    // The system's entry for the device, what it lacks taken from sysfs (all of it where
    // udev has no database), and the kernel driver.
    static Details detailsOf(const QString &device, const QSerialPortInfo &info);
    // What presence tells of a device that is there: the details it knows, or only that
    // it is there.
    static QString details(const Details &details);
    // Whether a local device is there; info gets the system's entry for it when it is
    // one of the serial ports the system lists (on Windows the only way to be there).
    // A ttyS without a UART behind it is not, though its node is.
    static bool present(const QString &device, QSerialPortInfo *info);
    // A USB adapter's vendor and product ids as lsusb shows them ("0403:6001"); empty
    // unless the system knows both.
    static QString usbIds(const QSerialPortInfo &info);
    static QString usbIds(std::optional<quint16> vendor, std::optional<quint16> product);
};
