/*
 * Lists the serial ports with what COM1-COM8 stand for, or changes one of those mappings in the
 * settings file. The command line is checked first, and wrong usage is answered before any setting
 * is read or written. Setting and removing a mapping then share one path, where an empty device
 * means removal; with neither option the listing runs. Each successful path builds a text and a
 * JSON form of the same result and hands both to the output. No state is kept here: the mappings
 * are asked of PortMap each time, so the order of reads around a write matters.
 */
#include "PortsCommand.h"

#include "CliOutput.h"
#include "PortInfo.h"
#include "PortMap.h"
#include "PortUrl.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QSerialPortInfo>

namespace {
const QString MapOption = QStringLiteral("map");
const QString UnmapOption = QStringLiteral("unmap");

// These words go into the JSON, so they are not translated as the text is. System leaves the
// switch and shares the final return with values outside the enumeration.
QString sourceName(PortMap::Source source)
{
    switch (source) {
    case PortMap::Source::Variable: return QStringLiteral("variable");
    case PortMap::Source::File: return QStringLiteral("file");
    case PortMap::Source::System: break;
    }
    return QStringLiteral("system");
}

// The parts that are there, two spaces apart: no blanks at the end of a line.
QString columns(const QStringList &parts)
{
    QStringList shown = parts;
    // A null and an empty string compare equal in Qt, so both kinds are dropped: "/dev/ttyUSB0",
    // "", "UART", "" becomes "  /dev/ttyUSB0  UART".
    shown.removeAll(QString());
    return QStringLiteral("  ") + shown.join(QStringLiteral("  "));
}
}

QString PortsCommand::driverText(const QString &driver)
{
    // Without a driver the result is empty, so that callers can drop it with the other missing
    // details; otherwise the word "driver" would be left standing without a name.
    return driver.isEmpty() ? QString() : tr("driver %1", "the kernel driver behind a device").arg(driver);
}

// As the window's port list tells it: whether the device is there and what it is; a
// network port is not looked up, so that the list never waits for a server.
QString PortsCommand::presence(const QString &device, QJsonValue *present)
{
    *present = QJsonValue::Null;
    // For a network port only the form of the address is checked, and present stays null in the
    // JSON: neither true nor false is known.
    if (PortUrl::isNetwork(device))
        return PortUrl::parse(device) ? tr("network port, not looked up") : tr("not a network port address");
    QSerialPortInfo info;
    *present = PortInfo::present(device, &info);
    if (!present->toBool())
        return tr("not present");
    const PortInfo::Details found = PortInfo::detailsOf(device, info);
    QStringList details{found.description, found.manufacturer, found.ids};
    details << driverText(found.driver);
    details.removeAll(QString());
    return details.isEmpty() ? tr("present")
                             : tr("present (%1)", "what the system tells of the device")
                                   .arg(details.join(tr(", ", "between the details of a device")));
}

QList<QCommandLineOption> PortsCommand::options() const
{
    // The last field names the option's value; with it the parser expects a value after the
    // option, which run() then gets from values().
    return {{MapOption,
                tr("ports: map one of COM1-COM8 to another device in the settings file, e.g. COM1=%1.")
                    .arg(PortMap::exampleDevice()),
                tr("COMn=DEV", "the value of --map in the help")},
        {UnmapOption, tr("ports: remove a mapping from the settings file."),
            tr("COMn", "the value of --unmap in the help")}};
}

// An empty result means that there is no problem; list() tests for that to decide whether to add a
// line.
QString PortsCommand::settingsProblem(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError: return {};
    case QSettings::AccessError:
        return tr("the settings file %1 cannot be read or written (no permission, or not a file)")
            .arg(PortMap::settingsFile());
    case QSettings::FormatError:
        return tr("the settings file %1 is not in the INI format; it is left as it is: correct or remove it")
            .arg(PortMap::settingsFile());
    }
    return {};
}

// The port parameter is unnamed because nothing here talks to a device.
int PortsCommand::run(const QCommandLineParser &parser, CliPort &, CliOutput &output)
{
    const QStringList maps = parser.values(MapOption);
    const QStringList unmaps = parser.values(UnmapOption);
    // values() returns each occurrence, so two --map options are refused just as one --map with
    // one --unmap is: both add up to 2.
    if (maps.size() + unmaps.size() > 1)
        return output.usage(tr("give one --map or --unmap at a time"));
    if (!maps.isEmpty()) {
        // The first equals sign splits the value, so a later one stays in the device:
        // "COM3=/dev/ttyUSB0" has it at 4, giving "COM3" and "/dev/ttyUSB0".
        const qsizetype equals = maps.first().indexOf(u'=');
        const std::optional<int> port = PortMap::portOf(maps.first().left(equals));
        // Without an equals sign the index is -1 and left(-1) returns the whole text, so a bare
        // "COM3" could still name a port; the sign has to be tested as well.
        if (equals < 0 || !port)
            return output.usage(tr("--map takes COMn=DEVICE, COMn one of COM1-COM8: %1").arg(maps.first()));
        const QString device = maps.first().mid(equals + 1).trimmed();
        const QString notADevice
            = tr("--map: not a device: %1; write a device such as %2, rfc2217://HOST:PORT or tcp://HOST:PORT");
        // Both texts are filled in by one arg() call, so a "%2" typed within the device is not
        // taken for a placeholder.
        if (!PortMap::isDevice(device))
            return output.usage(notADevice.arg(device, PortMap::exampleDevice()));
        return map(*port, device, output);
    }
    if (!unmaps.isEmpty()) {
        const std::optional<int> port = PortMap::portOf(unmaps.first());
        if (!port)
            return output.usage(tr("--unmap takes one of COM1-COM8: %1").arg(unmaps.first()));
        // The empty device asks map() for removal.
        return map(*port, {}, output);
    }
    return list(output);
}

int PortsCommand::map(int port, const QString &device, CliOutput &output)
{
    const QString com = PortMap::nameFor(port);
    const QString file = PortMap::settingsFile();
    // Read before the write, since afterwards the removed device could no longer be named in the
    // message.
    const QString before = PortMap::settingsDeviceFor(port);
    // A file that cannot be read is told as that; one that was read and then could not
    // be written, as this: Qt gives no reason, and saying "no permission" of a full disk
    // would send the technician the wrong way.
    if (const QSettings::Status status = PortMap::settingsStatus(); status != QSettings::NoError)
        return output.fail(CliOutput::Error::SettingsUnusable, settingsProblem(status));
    if (PortMap::writeMapping(port, device) != QSettings::NoError) {
        const QString unwritten = tr("the settings file %1 cannot be written (no permission for it or its folder, "
                                     "or a read-only or full disk); it is left as it was");
        return output.fail(CliOutput::Error::SettingsUnusable, unwritten.arg(file));
    }
    // Read after the write, this is the device now in force, not necessarily the one just written.
    // If a variable names /dev/ttyUSB1 while /dev/ttyUSB0 is written, the text reports the write
    // and then the variable, and the JSON gives /dev/ttyUSB1 with source "variable".
    const QString now = PortMap::deviceFor(port);
    QString text;
    // Removing a mapping that was not there is no failure: it gets a text of its own and finishes
    // like the others.
    if (!device.isEmpty())
        text = tr("%1 -> %2 written to %3; the window and param7316-cli use it from the next time %1 is opened.")
                   .arg(com, device, file);
    else if (!before.isEmpty())
        text = tr("%1's mapping to %2 removed from %3; %1 now stands for %4.").arg(com, before, file, now);
    else
        text = tr("%1 had no mapping in %2; it stands for %3.").arg(com, file, now);
    const PortMap::Source source = PortMap::sourceOf(port);
    if (source == PortMap::Source::Variable)
        text += u'\n'
            + tr("%1 is set and wins over the file: %2 stands for %3 while it is set.")
                  .arg(PortMap::variableFor(port), com, now);
    return output.finish(text,
        {{QStringLiteral("port"), com}, {QStringLiteral("file"), file}, {QStringLiteral("device"), now},
            {QStringLiteral("source"), sourceName(source)}});
}

int PortsCommand::list(CliOutput &output)
{
    QStringList lines{tr("serial ports:")};
    QJsonArray found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const PortInfo::Details details = PortInfo::detailsOf(info.systemLocation(), info);
        lines << columns({info.systemLocation(), details.description, details.manufacturer, details.ids,
            driverText(details.driver)});
        // Missing details stay here as empty strings, unlike in the text, so each object has the
        // same keys. The driver is given by its bare name.
        found.append(QJsonObject{{QStringLiteral("path"), info.systemLocation()},
            {QStringLiteral("description"), details.description},
            {QStringLiteral("manufacturer"), details.manufacturer}, {QStringLiteral("usb"), details.ids},
            {QStringLiteral("driver"), details.driver}});
    }
    if (found.isEmpty())
        lines << QStringLiteral("  ") + tr("(none found)");
    // An unusable settings file does not stop the listing: the problem is reported and the COM
    // ports are still shown.
    const QString problem = settingsProblem(PortMap::settingsStatus());
    lines << tr("settings file: %1").arg(PortMap::settingsFile());
    if (!problem.isEmpty())
        lines << QStringLiteral("  ") + tr("its mappings are not used: %1").arg(problem);
    lines << tr("COM1-COM8:");
    QJsonArray mapping;
    // Both ends are included, and ports without a mapping are listed too, with the system's
    // device.
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        const QString device = PortMap::deviceFor(port);
        const PortMap::Source source = PortMap::sourceOf(port);
        const QString name = PortMap::nameFor(port);
        QString where = QStringLiteral("%1 -> %2").arg(name, device);
        if (source == PortMap::Source::Variable)
            where = tr("%1 -> %2 (%3)", "the variable that names the device")
                        .arg(name, device, PortMap::variableFor(port));
        else if (source == PortMap::Source::File)
            where = tr("%1 -> %2 (settings file)").arg(name, device);
        QJsonValue present;
        // Gives the words for the text and sets present for the JSON: true or false for a local
        // device, null for a network port.
        const QString state = presence(device, &present);
        lines << QStringLiteral("  ") + tr("%1: %2", "a port and whether its device is there").arg(where, state);
        // A port counts as mapped when either the variable or the settings file names its device.
        mapping.append(QJsonObject{{QStringLiteral("port"), name}, {QStringLiteral("device"), device},
            {QStringLiteral("mapped"), source != PortMap::Source::System},
            {QStringLiteral("source"), sourceName(source)}, {QStringLiteral("present"), present}});
    }
    // No problem is written as null rather than as an empty string, so a script can tell the two
    // states apart by type.
    const QJsonObject settings{{QStringLiteral("file"), PortMap::settingsFile()},
        {QStringLiteral("problem"), problem.isEmpty() ? QJsonValue() : QJsonValue(problem)}};
    return output.finish(lines.join(u'\n'),
        {{QStringLiteral("ports"), found}, {QStringLiteral("settings"), settings},
            {QStringLiteral("mapping"), mapping}});
}
