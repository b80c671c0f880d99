#pragma once

#include <QString>
#include <QTemporaryDir>

// A made-up machine's serial ports for the COM numbering: /sys/class/tty with each
// ttyS's port type and the adapters' entries, linked into /sys/devices as the kernel's
// are, and /dev with their nodes and udev's by-id links, in a folder that
// PARAM7316_TEST_SYSROOT names while this lives.
class FakeSysRoot
{
public:
    FakeSysRoot();
    ~FakeSysRoot();
    FakeSysRoot(const FakeSysRoot &) = delete;
    FakeSysRoot &operator=(const FakeSysRoot &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The path of a node in its /dev: "ttyUSB0" gives ROOT/dev/ttyUSB0.
    QString device(const QString &name) const;

    // ttyS{index} with the serial core's port type (0: no UART, the 8250 driver's
    // placeholder) and its node: a link to target, or an empty file.
    bool addUart(int index, int type, const QString &target = {});
    // A ttyUSB or ttyACM adapter whose node links to target (a pseudo-terminal's), with
    // a by-id link of that name unless it is empty; the by-id folder is made by the first.
    bool addAdapter(const QString &name, const QString &target, const QString &byId = {});
    // A tty at a folder of its device under /sys/devices ("pnp0/00:01"), as the kernel
    // puts one: the tty in the device's tty/ folder, its device link and its node.
    bool addTtyAt(const QString &name, const QString &devicePath, const QString &target = {});
    // The driver a device folder is bound to, in /sys/bus/BUS/drivers/DRIVER, and the
    // module it is in (none for a driver built into the kernel).
    bool addDriver(const QString &devicePath, const QString &bus, const QString &driver, const QString &module = {});
    // An attribute file of a device folder (a USB device's idVendor, product, …).
    bool addAttribute(const QString &devicePath, const QString &name, const QByteArray &value);
    // A ttyUSB name of this process's own: Qt locks a device by its name while it is
    // open, and another run of the tests may hold the same made-up adapter.
    static QString ownAdapterName();

private:
    bool addTty(const QString &name, const QString &devicePath, const QString &target);

    QTemporaryDir m_dir;
    QString m_path;
};
