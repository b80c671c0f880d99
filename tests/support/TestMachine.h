#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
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
// back with their output and status; QEMU's monitor pulls and plugs the adapter.
class TestMachine
{
public:
    struct Result
    {
        int status = -1;
        QString output;
    };

    // The slave ends (or any tty path) the adapter and the UART are wired to; an empty
    // one leaves that device out of the machine (no UART: a laptop).
    TestMachine(const QString &adapterTty, const QString &uartTty);
    ~TestMachine();
    TestMachine(const TestMachine &) = delete;
    TestMachine &operator=(const TestMachine &) = delete;

    // Boots and waits for the guest's shell; false with why in error().
    bool start();
    QString error() const { return m_error; }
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

    QString m_adapterTty;
    QString m_uartTty;
    QTemporaryDir m_dir;
    QProcess m_qemu;
    QLocalSocket m_console;
    QLocalSocket m_monitor;
    QByteArray m_received;
    QByteArray m_monitorReceived;
    QStringList m_events;
    int m_nextId = 1;
    QString m_error;
};
