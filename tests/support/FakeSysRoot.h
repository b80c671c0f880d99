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
    // A ttyUSB name of this process's own: Qt locks a device by its name while it is
    // open, and another run of the tests may hold the same made-up adapter.
    static QString ownAdapterName();

private:
    bool addTty(const QString &name, const QString &devicePath, const QString &target);

    QTemporaryDir m_dir;
    QString m_path;
};
