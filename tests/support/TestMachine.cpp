/*
 * Boots a guest under QEMU and drives it through two local sockets: a console that carries
 * numbered shell commands and their results, and a QMP monitor that changes the devices. start()
 * has to succeed first, as it connects both and waits for the guest to be ready; wire() then sets
 * the lines for each case. Both sockets are read through buffers that keep what follows the piece
 * just found, so nothing is lost between calls. The waits also process Qt events, which is how the
 * end of QEMU is noticed.
 */
#include "TestMachine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int BootMs = 120'000;
constexpr int MonitorMs = 10'000;
// QEMU makes its sockets once it has parsed its command line, which on a machine busy
// with other builds can take seconds.
constexpr int SocketsMs = 30'000;
// The guest writes the first once it has booted, the second after each command with the command's
// number, its status and a newline: "@@vm-done 7 0" ends command 7 with status 0.
const QByteArray Ready = "@@vm-ready\n";
const QByteArray Done = "@@vm-done ";
// The guest's user: the host user's id, so that the exported files read as they do here
// (a home folder of mode 700 included); root's own runs take an ordinary id.
constexpr uid_t OrdinaryUid = 1000;
// The adapter as QEMU knows it, pulled and plugged by this name, always on the same line.
const QString AdapterId = QStringLiteral("adapter0");
const QString AdapterLine = QStringLiteral("adapter");
const QString UartLine = QStringLiteral("uart");
QJsonObject adapterDevice()
{
    return {{"driver", "usb-serial"}, {"id", AdapterId}, {"chardev", AdapterLine}, {"bus", "xhci.0"}};
}
// A line of QEMU's to a tty, or to nothing.
QJsonObject lineTo(const QString &tty)
{
    // The null backend carries a data object too, though an empty one.
    return tty.isEmpty() ? QJsonObject{{"type", "null"}, {"data", QJsonObject()}}
                         : QJsonObject{{"type", "serial"}, {"data", QJsonObject{{"device", tty}}}};
}
// A guest's node as the test user gets it, which mdev makes once the driver has it.
const QString AdapterReady = QStringLiteral("[ \"$(stat -c %G /dev/ttyUSB0 2>/dev/null)\" = dialout ]");
constexpr int NodeMs = 10'000;
// The programs of this build, which the guest runs from the host's root at their own path.
const QString BuildDir = QStringLiteral(VM_BUILD_DIR);
const QString Cli = QStringLiteral(VM_CLI_PATH);
// A word for the guest's shell, whatever it holds.
QString quoted(QString word)
{
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + word.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}
}

TestMachine::TestMachine(Devices devices)
    : m_devices(devices)
{
    m_qemu.setProcessChannelMode(QProcess::MergedChannels);
    // QEMU goes with the test, also with one that aborts (Qt Test's time limit) or is
    // killed (ctest's), instead of running on without it.
    const pid_t test = getpid();
    // Runs in the child between fork and exec; the death signal stays set across the exec. Linux
    // ties it to the thread that made the child, so start() belongs in a thread that outlives the
    // machine.
    m_qemu.setChildProcessModifier([test] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A test that died before prctl() took effect sends no signal any more, but the child then
        // has another parent.
        if (getppid() != test)
            _exit(1);
    });
}

TestMachine::~TestMachine()
{
    // The temporary folder is declared before the process and so removed after it, once QEMU no
    // longer uses the sockets and the log in it.
    if (m_qemu.state() != QProcess::NotRunning) {
        m_qemu.kill();
        m_qemu.waitForFinished(5000);
    }
}

bool TestMachine::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool TestMachine::start(const QString &adapterTty, const QString &uartTty)
{
    const QString image = qEnvironmentVariable("PARAM7316_VM_IMAGE");
    if (image.isEmpty() || !QFile::exists(image + QStringLiteral("/vmlinuz"))) {
        m_error = QStringLiteral("PARAM7316_VM_IMAGE names no machine (./test.sh --vm makes one and sets it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const uid_t uid = getuid() == 0 ? OrdinaryUid : getuid();
    const QString console = m_dir.filePath(QStringLiteral("console"));
    const QString monitor = m_dir.filePath(QStringLiteral("monitor"));
    // The order of the two virtconsole devices matters: the second is hvc1, where the kernel
    // writes, so that its messages go to a file and not between a command's output. With panic=-1
    // a kernel panic reboots at once, and -no-reboot turns that into QEMU's end, which the waits
    // notice without sitting out their time.
    QStringList arguments{"-accel", "tcg", "-m", "768", "-smp", "1", "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", image + "/vmlinuz", "-initrd", image + "/initrd.img", "-append",
        QStringLiteral("console=hvc1 panic=-1 vm.uid=%1").arg(uid), "-device", "virtio-serial-pci", "-chardev",
        "socket,id=control,server=on,wait=off,path=" + console, "-device", "virtconsole,chardev=control", "-chardev",
        "file,id=kernel,path=" + m_dir.filePath(QStringLiteral("kernel.log")), "-device", "virtconsole,chardev=kernel",
        "-virtfs", "local,path=/,mount_tag=host,readonly=on,security_model=none,multidevs=remap", "-qmp",
        "unix:" + monitor + ",server=on,wait=off", "-device", "qemu-xhci,id=xhci"};
    if (m_devices.testFlag(Adapter) && !adapterTty.isEmpty()) {
        arguments << "-chardev"
                  << "serial,id=" + AdapterLine + ",path=" + adapterTty << "-device"
                  << "usb-serial,id=" + AdapterId + ",chardev=" + AdapterLine + ",bus=xhci.0";
        // Device and line are tracked apart because wire() takes them down in two steps and may
        // fail between them.
        m_adapterPlugged = m_adapterLine = true;
    }
    // The UART gets a chardev even without a tty, since wire() can only change the backend of a
    // line that exists.
    if (m_devices.testFlag(Uart))
        arguments << "-chardev"
                  << (uartTty.isEmpty() ? "null,id=" + UartLine : "serial,id=" + UartLine + ",path=" + uartTty)
                  << "-device"
                  << "isa-serial,index=1,chardev=" + UartLine;
    m_qemu.start(QStringLiteral("qemu-system-x86_64"), arguments);
    if (!m_qemu.waitForStarted(10'000)) {
        m_error = QStringLiteral("qemu-system-x86_64 did not start: ") + m_qemu.errorString();
        return false;
    }
    QDeadlineTimer deadline(SocketsMs);
    // Tries again until QEMU has made the socket. A failed connection can return at once, so the
    // short wait for QEMU's end both paces the loop and ends it early when QEMU has given up, on a
    // bad argument for instance.
    while (m_console.state() != QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        m_console.connectToServer(console);
        if (!m_console.waitForConnected(100))
            m_qemu.waitForFinished(50);
        if (m_qemu.state() == QProcess::NotRunning)
            break;
    }
    m_monitor.connectToServer(monitor);
    if (m_console.state() != QLocalSocket::ConnectedState || !m_monitor.waitForConnected(MonitorMs)) {
        m_error = QStringLiteral("QEMU's sockets did not come up within %1 s: ").arg(SocketsMs / 1000)
            + QString::fromLocal8Bit(m_qemu.readAll());
        return false;
    }
    // QMP greets, and takes commands once asked to.
    if (!command(QStringLiteral("qmp_capabilities")).contains(QLatin1String("return"))) {
        m_error = QStringLiteral("QEMU's monitor did not answer");
        return false;
    }
    QByteArray boot;
    if (!waitFor(Ready, BootMs, &boot)) {
        m_error = QStringLiteral("the guest did not come up: ") + QString::fromLocal8Bit(boot) + kernelLog();
        return false;
    }
    // A checkout anywhere: under /tmp, which the guest has of its own, or in a home the
    // test user cannot enter.
    const Result revealed = run(QStringLiteral("reveal ") + quoted(BuildDir));
    if (revealed.status != 0)
        return fail(QStringLiteral("the guest cannot reach this build (%1): %2").arg(BuildDir, revealed.output));
    const Result ran = run(QStringLiteral("as-user %1 --version").arg(quoted(Cli)));
    if (ran.status != 0)
        return fail(QStringLiteral("the test user cannot run this build's programs in the guest: %1").arg(ran.output));
    return true;
}

// Tries the condition every 0.1 s in the guest: 10000 ms make 100 tries, and less than 100 ms none
// at all. The parentheses make a subshell, so that exit ends the loop and not the shell that
// serves the commands. The tries themselves take time as well, hence the longer limit for run().
bool TestMachine::waitInGuest(const QString &condition, int timeoutMs)
{
    const Result waited = run(QStringLiteral("(for _ in $(seq %1); do %2 && exit 0; sleep 0.1; done; exit 1)")
                                  .arg(timeoutMs / 100)
                                  .arg(condition),
        timeoutMs + MonitorMs);
    return waited.status == 0;
}

bool TestMachine::wire(const QString &adapterTty, const QString &uartTty)
{
    if (!adapterTty.isEmpty() && !m_devices.testFlag(Adapter))
        return fail(QStringLiteral("this machine has no adapter"));
    if (!uartTty.isEmpty() && !m_devices.testFlag(Uart))
        return fail(QStringLiteral("this machine has no UART"));
    // The window's FIFO, which the guest's shell holds open (GuestWindow), goes too.
    const Result fresh = run(QStringLiteral("exec 3>&-; fresh"));
    if (fresh.status != 0)
        return fail(QStringLiteral("the last case's programs did not end: ") + fresh.output);
    // A test may have pulled the adapter itself, in which case only its line is left to remove.
    if (m_adapterPlugged && !pullAdapter())
        return fail(QStringLiteral("the adapter could not be pulled"));
    // Without this wait, the old node could pass for the new one in the check after plugging in.
    if (m_devices.testFlag(Adapter) && !waitInGuest(QStringLiteral("[ ! -e /dev/ttyUSB0 ]"), NodeMs))
        return fail(QStringLiteral("/dev/ttyUSB0 stayed after the adapter was pulled"));
    // Only after the device is gone, as QEMU refuses to remove a chardev in use; plugging in goes
    // the other way round, line first. The flag is cleared once the line is really gone, so a
    // later call removes what a failed one left.
    if (m_adapterLine) {
        const QJsonObject removed = command(QStringLiteral("chardev-remove"), {{"id", AdapterLine}});
        if (!removed.contains(QLatin1String("return")))
            return fail(QStringLiteral("the adapter's line stays: ") + QJsonDocument(removed).toJson());
        m_adapterLine = false;
    }
    if (!adapterTty.isEmpty()) {
        const QJsonObject added
            = command(QStringLiteral("chardev-add"), {{"id", AdapterLine}, {"backend", lineTo(adapterTty)}});
        if (!added.contains(QLatin1String("return")))
            return fail(QStringLiteral("no line to %1: %2").arg(adapterTty, QJsonDocument(added).toJson()));
        m_adapterLine = true;
        if (!plugAdapter())
            return fail(QStringLiteral("the adapter could not be plugged in"));
        if (!waitInGuest(AdapterReady, NodeMs))
            return fail(QStringLiteral("no /dev/ttyUSB0 of group dialout after the adapter was plugged in:\n")
                + run(QStringLiteral("ls -l /dev/ttyUSB*")).output + kernelLog().right(2000));
    }
    // The line is swapped beneath the device, which stays in place. An empty path puts it on the
    // null backend, so that no case inherits the line of the last.
    if (m_devices.testFlag(Uart)) {
        const QJsonObject changed
            = command(QStringLiteral("chardev-change"), {{"id", UartLine}, {"backend", lineTo(uartTty)}});
        if (!changed.contains(QLatin1String("return")))
            return fail(QStringLiteral("the UART's line stays: ") + QJsonDocument(changed).toJson());
    }
    return true;
}

// Hands over what came before the marker and drops both from the buffer; what follows stays for
// the next call. On failure the buffer is left as it is and the caller gets a copy for its
// message.
bool TestMachine::waitFor(const QByteArray &marker, int timeoutMs, QByteArray *before)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        m_received += m_console.readAll();
        const qsizetype at = m_received.indexOf(marker);
        if (at >= 0) {
            *before = m_received.left(at);
            m_received.remove(0, at + marker.size());
            return true;
        }
        // Checked after the search, so a marker already received counts even when the time is up.
        if (deadline.hasExpired() || m_qemu.state() == QProcess::NotRunning) {
            *before = m_received;
            return false;
        }
        // Processing events lets QProcess notice that QEMU has ended; the wait on the socket keeps
        // the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_console.waitForReadyRead(5);
    }
}

// The number ties an end to its command: if command 7 times out and ends during command 8, its
// marker does not match and becomes part of the output of 8. The space after the number keeps 1
// from matching 12.
TestMachine::Result TestMachine::run(const QString &command, int timeoutMs)
{
    const QByteArray id = QByteArray::number(m_nextId++);
    m_console.write(id + ' ' + command.toUtf8() + '\n');
    m_console.flush();
    Result result;
    QByteArray output;
    QByteArray status;
    if (!waitFor(Done + id + ' ', timeoutMs, &output) || !waitFor("\n", MonitorMs, &status)) {
        result.output = QString::fromUtf8(output)
            + QStringLiteral("\n(no end within %1 ms; QEMU %2; the guest kernel's last words:\n%3)")
                  .arg(timeoutMs)
                  .arg(m_qemu.state() == QProcess::NotRunning ? QStringLiteral("has ended") : QStringLiteral("runs"))
                  .arg(kernelLog().right(2000));
        // The status is still -1 here, so a caller that tests for 0 takes a timeout as a failure
        // too.
        return result;
    }
    result.status = status.toInt();
    result.output = QString::fromUtf8(output);
    return result;
}

// Skips the greeting and events until an answer comes. A timeout is returned as an error of the
// same form as QEMU's, so callers need only look for "return".
QJsonObject TestMachine::command(const QString &name, const QJsonObject &arguments)
{
    QJsonObject request{{"execute", name}};
    if (!arguments.isEmpty())
        request.insert(QStringLiteral("arguments"), arguments);
    m_monitor.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_monitor.flush();
    QDeadlineTimer deadline(MonitorMs);
    while (!deadline.hasExpired()) {
        QJsonObject message = nextMessage(deadline);
        if (message.contains(QLatin1String("return")) || message.contains(QLatin1String("error")))
            return message;
    }
    return {{"error", QStringLiteral("no answer to %1 within %2 ms").arg(name).arg(MonitorMs)}};
}

// Takes one line as one JSON message. Events are noted by name in m_events as they pass, also
// while command() waits for its answer, so pullAdapter() finds one that came before the answer.
// The caller's deadline spans several calls.
QJsonObject TestMachine::nextMessage(const QDeadlineTimer &deadline)
{
    for (;;) {
        m_monitorReceived += m_monitor.readAll();
        const qsizetype end = m_monitorReceived.indexOf('\n');
        if (end >= 0) {
            QJsonObject message = QJsonDocument::fromJson(m_monitorReceived.left(end)).object();
            m_monitorReceived.remove(0, end + 1);
            if (message.contains(QLatin1String("event")))
                m_events.append(message.value(QLatin1String("event")).toString());
            return message;
        }
        if (deadline.hasExpired())
            return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_monitor.waitForReadyRead(5);
    }
}

bool TestMachine::pullAdapter()
{
    // An unplugged USB device is gone at once; the event says QEMU has let go of it, so
    // that the same name can be plugged in again.
    m_events.clear();
    if (!command(QStringLiteral("device_del"), {{"id", AdapterId}}).contains(QLatin1String("return")))
        return false;
    QDeadlineTimer deadline(MonitorMs);
    while (!m_events.contains(QLatin1String("DEVICE_DELETED")) && !deadline.hasExpired())
        nextMessage(deadline);
    // Without the event the adapter counts as still plugged, and the next wire() tries to pull it
    // again.
    m_adapterPlugged = !m_events.contains(QLatin1String("DEVICE_DELETED"));
    return !m_adapterPlugged;
}

// Needs the adapter's line to exist and its name to be free. Success means that QEMU has the
// device; the guest makes its node later, which wire() waits for.
bool TestMachine::plugAdapter()
{
    m_adapterPlugged = command(QStringLiteral("device_add"), adapterDevice()).contains(QLatin1String("return"));
    return m_adapterPlugged;
}

QString TestMachine::kernelLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("kernel.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
