#include "PortsCommand.h"

#include "CliOutput.h"
#include "PortInfo.h"
#include "PortMap.h"

#include <QJsonArray>
#include <QSerialPortInfo>

int PortsCommand::run(const QCommandLineParser &, CliPort &, CliOutput &output)
{
    QStringList lines{tr("serial ports:")};
    QJsonArray found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString ids = PortInfo::usbIds(info);
        lines << QStringLiteral("  %1  %2  %3").arg(info.systemLocation(), info.description(), ids);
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
        lines << QStringLiteral("  ")
                + (mapped ? tr("%1 -> %2 (%3)", "the variable that names the device")
                                .arg(name, device, PortMap::variableFor(port))
                          : QStringLiteral("%1 -> %2").arg(name, device));
        mapping.append(QJsonObject{
            {QStringLiteral("port"), name}, {QStringLiteral("device"), device}, {QStringLiteral("mapped"), mapped}});
    }
    return output.finish(
        CliOutput::Done, lines.join(u'\n'), {{QStringLiteral("ports"), found}, {QStringLiteral("mapping"), mapping}});
}
