#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFlags>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test machine (scripts/vm-image.sh) under QEMU: Debian's kernel with its real
// drivers, an FTDI adapter (ttyUSB0) and a 16550 UART (ttyS1) each wired to a host
// pseudo-terminal whose other end a test holds, and this machine's root, read-only, as
// the guest's userland. Commands go to the guest's shell over a virtio console and come
// back with their output and status; QEMU's monitor pulls and plugs the adapter and
// moves either device to another line, so that one machine serves case after case.
class TestMachine
{
public:
    struct Result
    {
        int status = -1;
        QString output;
    };
    // The devices the machine is made with. A UART is there from the start or never (an
    // ISA card cannot be plugged in later); the adapter can be plugged in on any line.
    enum Device { Adapter = 1, Uart = 2 };
    Q_DECLARE_FLAGS(Devices, Device)

    explicit TestMachine(Devices devices);
    ~TestMachine();
    TestMachine(const TestMachine &) = delete;
    TestMachine &operator=(const TestMachine &) = delete;

    Devices devices() const { return m_devices; }
    // Boots with the adapter and the UART on these lines (slave ends, or any tty path;
    // an empty one: the adapter is not plugged in, the UART's line is unconnected),
    // makes this build's folder reachable in the guest, and checks that the test user
    // can run its programs there; false with why in error().
    bool start(const QString &adapterTty = {}, const QString &uartTty = {});
    QString error() const { return m_error; }
    // The next case's lines, from a known state: every program the last case started in
    // the guest ended and its files removed, the adapter pulled and plugged in anew on
    // its line (a fresh /dev/ttyUSB0 of group dialout), the UART moved to its line.
    // False with why in error().
    bool wire(const QString &adapterTty, const QString &uartTty = {});
    // Runs a shell command in the guest (its own shell, as root, /init's helpers such
    // as as-user at hand), with the event loop running meanwhile; status -1 when it
    // did not end within timeoutMs.
    Result run(const QString &command, int timeoutMs = 60'000);
    // A command of QEMU's monitor (QMP); its answer, {"return": …} or {"error": …}.
    QJsonObject command(const QString &name, const QJsonObject &arguments = {});
    // Pulls the adapter out of the machine, and plugs it in again, on the same line.
    bool pullAdapter();
    bool plugAdapter();
    // The guest kernel's messages so far.
    QString kernelLog() const;

private:
    bool waitFor(const QByteArray &marker, int timeoutMs, QByteArray *before);
    // The monitor's next answer or event; an empty one once the deadline has passed.
    QJsonObject nextMessage(const QDeadlineTimer &deadline);
    // Whether a shell condition in the guest came true within timeoutMs.
    bool waitInGuest(const QString &condition, int timeoutMs);
    bool fail(const QString &why);

    Devices m_devices;
    QTemporaryDir m_dir;
    QProcess m_qemu;
    QLocalSocket m_console;
    QLocalSocket m_monitor;
    QByteArray m_received;
    QByteArray m_monitorReceived;
    QStringList m_events;
    int m_nextId = 1;
    // Whether QEMU has the adapter's device, and its line (chardev), now.
    bool m_adapterPlugged = false;
    bool m_adapterLine = false;
    QString m_error;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TestMachine::Devices)
