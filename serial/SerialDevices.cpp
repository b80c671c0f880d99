#include "SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {
const char *const RootVariable = "PARAM7316_TEST_SYSROOT";
// Linux's MAXSYMLINKS: a longer chain does not open.
constexpr int MaxLinks = 40;

// A ttyS's number, when the path is one in that /dev.
std::optional<int> uartIndexOf(const QString &path, const QString &dev)
{
    static const QRegularExpression uart(QStringLiteral("^ttyS([0-9]{1,4})$"));
    const QFileInfo info(path);
    const QRegularExpressionMatch match = uart.match(info.fileName());
    if (!match.hasMatch() || info.absolutePath() != dev)
        return std::nullopt;
    return match.captured(1).toInt();
}

// Device names in their number's order within each kind: ttyUSB2 before ttyUSB10.
bool adapterBefore(const QString &left, const QString &right)
{
    static const QRegularExpression number(QStringLiteral("[0-9]+$"));
    const qsizetype leftAt = left.indexOf(number);
    const qsizetype rightAt = right.indexOf(number);
    const QStringView leftKind = QStringView(left).left(leftAt);
    const QStringView rightKind = QStringView(right).left(rightAt);
    if (leftKind != rightKind)
        return leftKind < rightKind;
    return left.mid(leftAt).toULongLong() < right.mid(rightAt).toULongLong();
}

// The name in /sys/class/tty of the node a device path is, itself or through its links
// (a by-id name, a mapping's link); empty when it is none the kernel lists.
QString ttyNameOf(const QString &device, const QString &root)
{
    const QString dev = root + QStringLiteral("/dev");
    QString path = QDir::cleanPath(device);
    for (int link = 0; link <= MaxLinks; ++link) {
        const QFileInfo info(path);
        if (info.absolutePath() == dev && QFileInfo::exists(root + QStringLiteral("/sys/class/tty/") + info.fileName()))
            return info.fileName();
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return {};
}

QString attribute(const QDir &folder, const QString &name)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).simplified();
}

std::optional<quint16> hexAttribute(const QDir &folder, const QString &name)
{
    bool number = false;
    const uint value = attribute(folder, name).toUInt(&number, 16);
    if (!number || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

// The first driver on the way up from the tty's device. Since Linux 6.5 a UART's tty
// hangs from the serial core's own port and controller devices (bus serial-base, drivers
// "port" and "ctrl"), which say nothing of the hardware: the driver is above them.
QString driverAbove(QDir folder, const QString &devices)
{
    while (folder.absolutePath().startsWith(devices + u'/')) {
        const QFileInfo link(folder.filePath(QStringLiteral("driver")));
        const QFileInfo driver(link.canonicalFilePath());
        if (link.isSymLink() && driver.exists()) {
            const QString bus = QFileInfo(driver.absolutePath()).dir().dirName();
            if (bus != QLatin1String("serial-base")) {
                const QString module = QFileInfo(driver.filePath() + QStringLiteral("/module")).canonicalFilePath();
                return QFileInfo(module.isEmpty() ? driver.filePath() : module).fileName();
            }
        }
        if (!folder.cdUp())
            break;
    }
    return {};
}
}

QString SerialDevices::root()
{
    return QDir::cleanPath(qEnvironmentVariable(RootVariable));
}

QString SerialDevices::uartDevice(int index)
{
    return root() + QStringLiteral("/dev/ttyS%1").arg(index);
}

// The serial core gives every port a type, PORT_UNKNOWN (0) where it found no UART;
// anyone may read it, where Qt's own list depends on udev and on opening the device.
std::optional<bool> SerialDevices::hasUart(int index)
{
    QFile type(root() + QStringLiteral("/sys/class/tty/ttyS%1/type").arg(index));
    if (!type.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool number = false;
    const int value = QString::fromLatin1(type.readAll()).trimmed().toInt(&number);
    if (!number)
        return std::nullopt;
    return value != 0;
}

// A by-path name or a udev rule's link may stand for the ttyS, so each link on the way
// to the node is looked at, as far as the kernel follows links.
QString SerialDevices::placeholderOf(const QString &device)
{
    const QString dev = root() + QStringLiteral("/dev");
    QString path = QDir::cleanPath(device);
    for (int link = 0; link <= MaxLinks; ++link) {
        if (const std::optional<int> index = uartIndexOf(path, dev); index && hasUart(*index) == false)
            return path;
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return {};
}

// The kernel lists what is plugged in under /sys/class/tty; udev's by-id names follow
// the adapter (its vendor, model and serial number) rather than the order of plugging.
QStringList SerialDevices::adapters()
{
    static const QRegularExpression adapter(QStringLiteral("^tty(ACM|USB)[0-9]{1,4}$"));
    const QString root = SerialDevices::root();
    const QDir::Filters any = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    QStringList names = QDir(root + QStringLiteral("/sys/class/tty")).entryList(any);
    names.removeIf([](const QString &name) { return !adapter.match(name).hasMatch(); });
    std::sort(names.begin(), names.end(), adapterBefore);
    const QDir byId(root + QStringLiteral("/dev/serial/by-id"));
    QStringList links = byId.entryList(any, QDir::Unsorted);
    std::sort(links.begin(), links.end());
    QStringList ordered;
    for (const QString &link : links) {
        const QString name = QFileInfo(QFile::symLinkTarget(byId.filePath(link))).fileName();
        if (names.contains(name) && !ordered.contains(name))
            ordered << name;
    }
    for (const QString &name : names) {
        if (!ordered.contains(name))
            ordered << name;
    }
    QStringList devices;
    for (const QString &name : ordered)
        devices << root + QStringLiteral("/dev/") + name;
    return devices;
}

// The kernel keeps a USB device's strings and ids in the device's folder, above the
// interface and the usb-serial port that the tty hangs from.
SerialDevices::Hardware SerialDevices::hardwareOf(const QString &device)
{
    const QString root = SerialDevices::root();
    const QString name = ttyNameOf(device, root);
    if (name.isEmpty())
        return {};
    const QString devices = root + QStringLiteral("/sys/devices");
    const QString of = QFileInfo(root + QStringLiteral("/sys/class/tty/%1/device").arg(name)).canonicalFilePath();
    if (of.isEmpty())
        return {};
    Hardware hardware;
    hardware.driver = driverAbove(QDir(of), devices);
    for (QDir folder(of); folder.absolutePath().startsWith(devices + u'/');) {
        if (folder.exists(QStringLiteral("idVendor")) && folder.exists(QStringLiteral("idProduct"))) {
            hardware.product = attribute(folder, QStringLiteral("product"));
            hardware.manufacturer = attribute(folder, QStringLiteral("manufacturer"));
            hardware.vendorId = hexAttribute(folder, QStringLiteral("idVendor"));
            hardware.productId = hexAttribute(folder, QStringLiteral("idProduct"));
            break;
        }
        if (!folder.cdUp())
            break;
    }
    return hardware;
}
