#pragma once

#include "SerialExport.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What the Linux kernel has of serial ports, as sysfs and udev show it: whether a ttyS
// has a UART behind it, and which USB and ACM adapters are plugged in. Everything is
// read afresh at each question, from the system's root or, for the tests, from the
// folder that PARAM7316_TEST_SYSROOT names (a made-up /sys/class/tty and /dev).
class SERIAL_EXPORT SerialDevices
{
public:
    // /dev/ttyS{index}, under the root.
    static QString uartDevice(int index);
    // Whether ttyS{index} has a UART: the kernel's port type, 0 for none (the 8250
    // driver's placeholders); nothing when the kernel has no such ttyS.
    static std::optional<bool> hasUart(int index);
    // The ttyS that a device path is, itself or through its links, when the kernel has it
    // without a UART (opening it fails with a bare I/O error); empty otherwise.
    static QString placeholderOf(const QString &device);
    // The USB and ACM adapters plugged in, as device paths: in the order of their
    // /dev/serial/by-id names, then those without one by device name.
    static QStringList adapters();

    // What sysfs tells of the hardware behind a device, found through its links as the
    // kernel follows them: without a udev database it is all the system knows of it.
    struct Hardware
    {
        // The kernel driver that serves it, by its module's name where it has one (ch341
        // for the ch341-uart driver, as lsmod and modprobe name it), else by its own
        // (serial8250, serial): empty for a pseudo-terminal and whatever sysfs has not.
        QString driver;
        // A USB adapter's own strings and ids.
        QString product;
        QString manufacturer;
        std::optional<quint16> vendorId;
        std::optional<quint16> productId;
    };
    static Hardware hardwareOf(const QString &device);

private:
    static QString root();
};
