#include "PortInfo.h"

#include "PortMap.h"
#include "PortMessage.h"
#include "PortUrl.h"
#include "SerialDevices.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

QString PortInfo::describe(int port)
{
    return presence(port) + u'\n' + PortMessage::mapping(port);
}

QString PortInfo::presence(int port)
{
    const QString device = PortMap::deviceFor(port);
    const QString head = QStringLiteral("%1 → %2").arg(PortMap::nameFor(port), device);
    // A network port is not looked up here: the drop-down must not wait for a server.
    if (PortUrl::isNetwork(device)) {
        const auto url = PortUrl::parse(device);
        if (!url)
            return QStringLiteral("%1 (地址无效)").arg(head);
        return url->scheme == PortUrl::Scheme::Tcp ? QStringLiteral("%1 (原始 TCP，波特率由串口服务器设定)").arg(head)
                                                   : head;
    }
    QSerialPortInfo info;
    if (!present(device, &info))
        return QStringLiteral("%1 (不存在)").arg(head);
    return QStringLiteral("%1 (%2)").arg(head, details(detailsOf(device, info)));
}

PortInfo::Details PortInfo::detailsOf(const QString &device, const QSerialPortInfo &info)
{
    Details details{info.description(), info.manufacturer(), usbIds(info), {}};
#ifdef Q_OS_LINUX
    const SerialDevices::Hardware hardware = SerialDevices::hardwareOf(device);
    if (details.description.isEmpty())
        details.description = hardware.product;
    if (details.manufacturer.isEmpty())
        details.manufacturer = hardware.manufacturer;
    if (details.ids.isEmpty())
        details.ids = usbIds(hardware.vendorId, hardware.productId);
    details.driver = hardware.driver;
#else
    Q_UNUSED(device)
#endif
    return details;
}

QString PortInfo::details(const Details &details)
{
    QStringList parts{details.description, details.manufacturer, details.ids};
    if (!details.driver.isEmpty())
        parts << QStringLiteral("驱动 %1").arg(details.driver);
    parts.removeAll(QString());
    if (parts.isEmpty())
        parts << QStringLiteral("存在");
    return parts.join(QStringLiteral(", "));
}

// A mapped name may be a symlink (a udev by-id name, the simulator's link), so both
// sides are compared by the file they resolve to.
bool PortInfo::present(const QString &device, QSerialPortInfo *info)
{
#ifdef Q_OS_LINUX
    // Its node is there, and Qt may list it (without udev it lists every ttyS the 8250
    // driver made), but no port is.
    if (!SerialDevices::placeholderOf(device).isEmpty())
        return false;
#endif
    const QString resolved = QFileInfo(device).canonicalFilePath();
    for (const QSerialPortInfo &listed : QSerialPortInfo::availablePorts()) {
        if (listed.portName() == device || listed.systemLocation() == device
            || (!resolved.isEmpty() && QFileInfo(listed.systemLocation()).canonicalFilePath() == resolved)) {
            *info = listed;
            return true;
        }
    }
#ifdef Q_OS_WIN
    return false;
#else
    return !resolved.isEmpty();
#endif
}

QString PortInfo::usbIds(const QSerialPortInfo &info)
{
    return usbIds(info.hasVendorIdentifier() ? std::optional(info.vendorIdentifier()) : std::nullopt,
        info.hasProductIdentifier() ? std::optional(info.productIdentifier()) : std::nullopt);
}

QString PortInfo::usbIds(std::optional<quint16> vendor, std::optional<quint16> product)
{
    if (!vendor || !product)
        return {};
    return QStringLiteral("%1:%2").arg(*vendor, 4, 16, QLatin1Char('0')).arg(*product, 4, 16, QLatin1Char('0'));
}
