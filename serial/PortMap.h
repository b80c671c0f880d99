#pragma once

#include "SerialExport.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <optional>

// Which device stands behind port number n: PARAM7316_COMn if set, else the mapping in
// the settings file (param7316.ini in the user's settings folder), else the system's
// own: COMn on Windows; on Linux the number Windows would give, /dev/ttyS{n-1} where
// that has a UART and the USB and ACM adapters in the numbers left (SerialDevices);
// /dev/ttyS{n-1} elsewhere. The file and the devices are read each time, so a mapping
// written or an adapter plugged in while the window runs applies at the next open.
class SERIAL_EXPORT PortMap
{
public:
    static constexpr int First = 1;
    static constexpr int Last = 8;

    enum class Source { System, Variable, File };

    // The name the operator picks: "COM1" for port 1.
    static QString nameFor(int port);
    // "COM1" to "COM8" in any case, as a port number.
    static std::optional<int> portOf(const QString &name);
    static QString variableFor(int port);
    static QString deviceFor(int port);
    static Source sourceOf(int port);
    // A USB or ACM adapter plugged in now, and the ports whose device it is, by the
    // system's numbering or a mapping: where the operator finds it (none past COM8).
    struct Adapter
    {
        QString device;
        QList<int> ports;
    };
    // Those whose node is there, in the numbering's order.
    static QList<Adapter> adapters();
    static bool isMapped(int port) { return sourceOf(port) != Source::System; }
    // A typical adapter's name on this platform, for the operator's examples.
    static QString exampleDevice();

    // Port n's device as the settings file has it; empty when it has none or the file
    // cannot be used.
    static QString settingsDeviceFor(int port);
    // Where the settings file is (whether or not it exists).
    static QString settingsFile();
    // Whether the file's mappings are used: not when it cannot be read (AccessError) or
    // is not in the INI format (FormatError). An absent file is fine.
    static QSettings::Status settingsStatus();
    // What a mapping may name: rfc2217:// or tcp://, a device path (/dev/... ; \\.\... on
    // Windows) or, on Windows, a COM name.
    static bool isDevice(const QString &device);
    // Writes port n's device into the file, or removes it (an empty device); not
    // NoError when the file cannot be read or written. A file that cannot be read is
    // left as it is rather than overwritten with what could be made of it.
    static QSettings::Status writeMapping(int port, const QString &device);
};
