#include "TestMachine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <unistd.h>

namespace {
constexpr int BootMs = 120'000;
constexpr int MonitorMs = 10'000;
const QByteArray Ready = "@@vm-ready\n";
const QByteArray Done = "@@vm-done ";
// The guest's user: the host user's id, so that the exported files read as they do here
// (a home folder of mode 700 included); root's own runs take an ordinary id.
constexpr uid_t OrdinaryUid = 1000;
// The adapter as QEMU knows it, pulled and plugged by this name, always on the same line.
const QString AdapterId = QStringLiteral("adapter0");
QJsonObject adapterDevice()
{
    return {{"driver", "usb-serial"}, {"id", AdapterId}, {"chardev", "adapter"}, {"bus", "xhci.0"}};
}
}

TestMachine::TestMachine(const QString &adapterTty, const QString &uartTty)
    : m_adapterTty(adapterTty)
    , m_uartTty(uartTty)
{
    m_qemu.setProcessChannelMode(QProcess::MergedChannels);
}

TestMachine::~TestMachine()
{
    if (m_qemu.state() != QProcess::NotRunning) {
        m_qemu.kill();
        m_qemu.waitForFinished(5000);
    }
}

bool TestMachine::start()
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
    QStringList arguments{"-accel", "tcg", "-m", "768", "-smp", "1", "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", image + "/vmlinuz", "-initrd", image + "/initrd.img", "-append",
        QStringLiteral("console=hvc1 panic=-1 vm.uid=%1").arg(uid), "-device", "virtio-serial-pci", "-chardev",
        "socket,id=control,server=on,wait=off,path=" + console, "-device", "virtconsole,chardev=control", "-chardev",
        "file,id=kernel,path=" + m_dir.filePath(QStringLiteral("kernel.log")), "-device", "virtconsole,chardev=kernel",
        "-virtfs", "local,path=/,mount_tag=host,readonly=on,security_model=none,multidevs=remap", "-qmp",
        "unix:" + monitor + ",server=on,wait=off", "-device", "qemu-xhci,id=xhci"};
    if (!m_adapterTty.isEmpty())
        arguments << "-chardev"
                  << "serial,id=adapter,path=" + m_adapterTty << "-device"
                  << "usb-serial,id=" + AdapterId + ",chardev=adapter,bus=xhci.0";
    if (!m_uartTty.isEmpty())
        arguments << "-chardev"
                  << "serial,id=uart,path=" + m_uartTty << "-device"
                  << "isa-serial,index=1,chardev=uart";
    m_qemu.start(QStringLiteral("qemu-system-x86_64"), arguments);
    if (!m_qemu.waitForStarted(10'000)) {
        m_error = QStringLiteral("qemu-system-x86_64 did not start: ") + m_qemu.errorString();
        return false;
    }
    // The sockets are there once QEMU has parsed its command line.
    QDeadlineTimer deadline(MonitorMs);
    while (m_console.state() != QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        m_console.connectToServer(console);
        if (!m_console.waitForConnected(100))
            m_qemu.waitForFinished(50);
        if (m_qemu.state() == QProcess::NotRunning)
            break;
    }
    m_monitor.connectToServer(monitor);
    if (m_console.state() != QLocalSocket::ConnectedState || !m_monitor.waitForConnected(MonitorMs)) {
        m_error = QStringLiteral("QEMU's sockets did not come up: ") + QString::fromLocal8Bit(m_qemu.readAll());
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
    return true;
}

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
        if (deadline.hasExpired() || m_qemu.state() == QProcess::NotRunning) {
            *before = m_received;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_console.waitForReadyRead(5);
    }
}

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
        return result;
    }
    result.status = status.toInt();
    result.output = QString::fromUtf8(output);
    return result;
}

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
    return m_events.contains(QLatin1String("DEVICE_DELETED"));
}

bool TestMachine::plugAdapter()
{
    return command(QStringLiteral("device_add"), adapterDevice()).contains(QLatin1String("return"));
}

QString TestMachine::kernelLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("kernel.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
