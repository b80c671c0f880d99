#include "PortsCommand.h"

#include "CliOutput.h"
#include "PortInfo.h"
#include "PortMap.h"
#include "PortUrl.h"

#include <QJsonArray>
#include <QSerialPortInfo>

namespace {
// The parts that are there, two spaces apart: no blanks at the end of a line.
QString columns(const QStringList &parts)
{
    QStringList shown = parts;
    shown.removeAll(QString());
    return QStringLiteral("  ") + shown.join(QStringLiteral("  "));
}
}

// As the window's port list tells it: whether the device is there and what it is; a
// network port is not looked up, so that the list never waits for a server.
QString PortsCommand::presence(const QString &device, QJsonValue *present)
{
    *present = QJsonValue::Null;
    if (PortUrl::isNetwork(device))
        return PortUrl::parse(device) ? tr("network port, not looked up") : tr("not a network port address");
    QSerialPortInfo info;
    *present = PortInfo::present(device, &info);
    if (!present->toBool())
        return tr("not present");
    QStringList details{info.description(), PortInfo::usbIds(info)};
    details.removeAll(QString());
    return details.isEmpty() ? tr("present")
                             : tr("present (%1)", "what the system tells of the device")
                                   .arg(details.join(tr(", ", "between the details of a device")));
}

int PortsCommand::run(const QCommandLineParser &, CliPort &, CliOutput &output)
{
    QStringList lines{tr("serial ports:")};
    QJsonArray found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString ids = PortInfo::usbIds(info);
        lines << columns({info.systemLocation(), info.description(), ids});
        found.append(QJsonObject{{QStringLiteral("path"), info.systemLocation()},
            {QStringLiteral("description"), info.description()}, {QStringLiteral("usb"), ids}});
    }
    if (found.isEmpty())
        lines << QStringLiteral("  ") + tr("(none found)");
    lines << tr("COM1-COM8:");
    QJsonArray mapping;
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        const QString device = PortMap::deviceFor(port);
        const bool mapped = PortMap::isMapped(port);
        const QString name = PortMap::nameFor(port);
        const QString where = mapped
            ? tr("%1 -> %2 (%3)", "the variable that names the device").arg(name, device, PortMap::variableFor(port))
            : QStringLiteral("%1 -> %2").arg(name, device);
        QJsonValue present;
        const QString state = presence(device, &present);
        lines << QStringLiteral("  ") + tr("%1: %2", "a port and whether its device is there").arg(where, state);
        mapping.append(QJsonObject{{QStringLiteral("port"), name}, {QStringLiteral("device"), device},
            {QStringLiteral("mapped"), mapped}, {QStringLiteral("present"), present}});
    }
    return output.finish(lines.join(u'\n'), {{QStringLiteral("ports"), found}, {QStringLiteral("mapping"), mapping}});
}
