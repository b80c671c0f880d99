#include "FakeSysRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char *const RootVariable = "PARAM7316_TEST_SYSROOT";

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
}

// The folder is taken as it resolves, as the device paths that come back are.
FakeSysRoot::FakeSysRoot()
{
    if (!m_dir.isValid())
        return;
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
    if (!QDir().mkpath(m_path + QStringLiteral("/sys/class/tty")) || !QDir().mkpath(m_path + QStringLiteral("/dev")))
        m_path.clear();
    qputenv(RootVariable, QFile::encodeName(m_path));
}

FakeSysRoot::~FakeSysRoot()
{
    qunsetenv(RootVariable);
}

QString FakeSysRoot::device(const QString &name) const
{
    return m_path + QStringLiteral("/dev/") + name;
}

QString FakeSysRoot::ownAdapterName()
{
    return QStringLiteral("ttyUSB%1").arg(1000 + QCoreApplication::applicationPid() % 9000);
}

// The class entry links to the device's folder, where the kernel keeps its attributes.
bool FakeSysRoot::addTty(const QString &name, const QString &devicePath, const QString &target)
{
    const QString folder = m_path + QStringLiteral("/sys/devices/") + devicePath + QStringLiteral("/tty/") + name;
    if (!QDir().mkpath(folder)
        || !QFile::link(QStringLiteral("../../devices/%1/tty/%2").arg(devicePath, name),
            m_path + QStringLiteral("/sys/class/tty/") + name)
        || !QFile::link(QStringLiteral("../.."), folder + QStringLiteral("/device")))
        return false;
    return target.isEmpty() ? writeFile(device(name), {}) : QFile::link(target, device(name));
}

bool FakeSysRoot::addTtyAt(const QString &name, const QString &devicePath, const QString &target)
{
    return addTty(name, devicePath, target);
}

bool FakeSysRoot::addDriver(const QString &devicePath, const QString &bus, const QString &driver, const QString &module)
{
    const QString folder = m_path + QStringLiteral("/sys/bus/%1/drivers/%2").arg(bus, driver);
    const QString device = m_path + QStringLiteral("/sys/devices/") + devicePath;
    if (!QDir().mkpath(folder) || !QDir().mkpath(device) || !QFile::link(folder, device + QStringLiteral("/driver")))
        return false;
    if (module.isEmpty())
        return true;
    const QString modules = m_path + QStringLiteral("/sys/module/") + module;
    return QDir().mkpath(modules) && QFile::link(modules, folder + QStringLiteral("/module"));
}

bool FakeSysRoot::addAttribute(const QString &devicePath, const QString &name, const QByteArray &value)
{
    return writeFile(m_path + QStringLiteral("/sys/devices/%1/%2").arg(devicePath, name), value + '\n');
}

bool FakeSysRoot::addUart(int index, int type, const QString &target)
{
    const QString name = QStringLiteral("ttyS%1").arg(index);
    return addTty(name, QStringLiteral("platform/serial8250"), target)
        && writeFile(m_path + QStringLiteral("/sys/class/tty/%1/type").arg(name), QByteArray::number(type) + '\n');
}

bool FakeSysRoot::addAdapter(const QString &name, const QString &target, const QString &byId)
{
    if (!addTty(name, QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/%1").arg(name), target))
        return false;
    if (byId.isEmpty())
        return true;
    const QString folder = m_path + QStringLiteral("/dev/serial/by-id");
    return QDir().mkpath(folder) && QFile::link(QStringLiteral("../../") + name, folder + u'/' + byId);
}
