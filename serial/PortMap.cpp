#include "PortMap.h"

#include "PortUrl.h"
#include "SerialDevices.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QtGlobal>

namespace {
// The folder and file name under the user's settings folder: param7316/param7316.ini.
const QString Organization = QStringLiteral("param7316");
const QString Application = QStringLiteral("param7316");
const QString Group = QStringLiteral("ports");

// QSettings reads the file at its first question, and only then knows its status. It
// keeps what it read of a file for the next QSettings on it, parses it again only once
// the file's size or time has changed, and then says NoError even of a file that it
// found malformed: so the last fault seen is kept with the file's size and time, and
// holds while they stay (one thread asks: the window's, or the CLI's).
QSettings::Status statusOf(const QSettings &settings)
{
    struct Seen
    {
        QString file;
        qint64 size = -1;
        QDateTime time;
        QSettings::Status status = QSettings::NoError;
    };
    static Seen fault;
    (void)settings.childGroups();
    const QFileInfo info(settings.fileName());
    const Seen now{settings.fileName(), info.size(), info.lastModified(), settings.status()};
    if (now.status != QSettings::NoError)
        fault = now;
    else if (fault.file == now.file && fault.size == now.size && fault.time == now.time && info.exists())
        return fault.status;
    return now.status;
}

QString keyFor(int port)
{
    return Group + u'/' + PortMap::nameFor(port);
}

#ifdef Q_OS_LINUX
// As Windows numbers them: COM{n} is ttyS{n-1} where that has a UART, the USB and ACM
// adapters take the numbers left, from the lowest; a number none takes stays its ttyS.
QString numberedDevice(int port)
{
    const QStringList adapters = SerialDevices::adapters();
    qsizetype next = 0;
    for (int number = PortMap::First; number < port; ++number) {
        if (!SerialDevices::hasUart(number - 1).value_or(false))
            ++next;
    }
    if (SerialDevices::hasUart(port - 1).value_or(false) || next >= adapters.size())
        return SerialDevices::uartDevice(port - 1);
    return adapters.at(next);
}
#endif

}

QString PortMap::nameFor(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

std::optional<int> PortMap::portOf(const QString &name)
{
    for (int port = First; port <= Last; ++port) {
        if (name.compare(nameFor(port), Qt::CaseInsensitive) == 0)
            return port;
    }
    return std::nullopt;
}

QString PortMap::variableFor(int port)
{
    return QStringLiteral("PARAM7316_COM%1").arg(port);
}

PortMap::Source PortMap::sourceOf(int port)
{
    if (!qEnvironmentVariableIsEmpty(variableFor(port).toLocal8Bit().constData()))
        return Source::Variable;
    if (!settingsDeviceFor(port).isEmpty())
        return Source::File;
    return Source::System;
}

// QSerialPort would read a bare "COM1" as /dev/COM1 on Linux, so every name handed on
// is a full device name for this platform.
QString PortMap::deviceFor(int port)
{
    switch (sourceOf(port)) {
    case Source::Variable: return qEnvironmentVariable(variableFor(port).toLocal8Bit().constData());
    case Source::File: return settingsDeviceFor(port);
    case Source::System: break;
    }
#ifdef Q_OS_WIN
    return nameFor(port);
#elif defined(Q_OS_LINUX)
    return numberedDevice(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

// A mapping may name the adapter by a link (its by-id name): both are compared by the
// node they resolve to.
QList<PortMap::Adapter> PortMap::adapters()
{
    QStringList nodes;
    for (int port = First; port <= Last; ++port)
        nodes << QFileInfo(deviceFor(port)).canonicalFilePath();
    QList<Adapter> found;
    for (const QString &device : SerialDevices::adapters()) {
        const QString node = QFileInfo(device).canonicalFilePath();
        if (node.isEmpty())
            continue;
        Adapter adapter{device, {}};
        for (int port = First; port <= Last; ++port) {
            if (nodes.at(port - First) == node)
                adapter.ports << port;
        }
        found << adapter;
    }
    return found;
}

QString PortMap::exampleDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM12");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("/dev/cu.usbserial-0001");
#else
    return QStringLiteral("/dev/ttyUSB0");
#endif
}

// The file's device for a port as written there; a value with commas, which QSettings
// reads as a list, is given back whole so that the open fails on what was written.
QString PortMap::settingsDeviceFor(int port)
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, Organization, Application);
    if (statusOf(settings) != QSettings::NoError)
        return {};
    const QVariant value = settings.value(keyFor(port));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString().trimmed();
}

QString PortMap::settingsFile()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, Organization, Application);
    // Every QSettings on the file may be the one that reads it and sees its fault.
    (void)statusOf(settings);
    return QDir::toNativeSeparators(settings.fileName());
}

QSettings::Status PortMap::settingsStatus()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, Organization, Application);
    return statusOf(settings);
}

bool PortMap::isDevice(const QString &device)
{
    if (PortUrl::isNetwork(device))
        return PortUrl::parse(device).has_value();
#ifdef Q_OS_WIN
    static const QRegularExpression com(
        QStringLiteral("^COM[1-9][0-9]{0,2}$"), QRegularExpression::CaseInsensitiveOption);
    return com.match(device).hasMatch() || (device.startsWith(QLatin1String("\\\\.\\")) && device.size() > 4);
#else
    return device.startsWith(u'/') && device.size() > 1;
#endif
}

QSettings::Status PortMap::writeMapping(int port, const QString &device)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, Organization, Application);
    if (const QSettings::Status status = statusOf(settings); status != QSettings::NoError)
        return status;
    // Its sync writes a new file beside the old one and renames it over it (QSettings'
    // atomicSyncRequired, on by default): a full disk leaves the old file whole.
    if (device.isEmpty())
        settings.remove(keyFor(port));
    else
        settings.setValue(keyFor(port), device);
    settings.sync();
    return settings.status();
}
