/*
 * Turns the text given with --port into a device, opens a transport on it, and explains a failed
 * open in words or as a code. select() has to run first, as it sets m_device and m_commPort;
 * open() then works on m_device and leaves its outcome in m_failure. The message methods read
 * those fields afterwards: openFailure() names the cause and appends nextStep(), which picks its
 * advice by the kind of failure and by how the COM name got its device. Adapter, lock and
 * permission details are looked up when the message is built, not when the open failed.
 */
#include "CliPort.h"

#include "DeviceAccess.h"
#include "LineSettings.h"
#include "PortMap.h"
#include "PortUrl.h"
#include "Transports.h"

#include <QRegularExpression>
#include <QStringList>

CliPort::CliPort() = default;
CliPort::~CliPort() = default;

// COM1-COM8 go through the same mapping as the window; anything else must be a device
// or a serial server's address.
bool CliPort::select(const QString &name, QString *error)
{
    // The fields are reset before any check, so a refused name leaves an empty device and COM
    // number 0 rather than those of an earlier call.
    m_name = name;
    m_device.clear();
    m_commPort = 0;
    // Anchored and case-sensitive: "COM9" and "com3" do not match and go on to the tests below,
    // where Windows takes them as device names and other systems refuse them.
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"));
    if (const auto match = com.match(name); match.hasMatch()) {
        // For "COM3" the capture is "3", so m_commPort becomes 3. Whether the device behind it
        // exists is not checked here; a missing one shows up in open().
        m_commPort = match.captured(1).toInt();
        m_device = PortMap::deviceFor(m_commPort);
        return true;
    }
#ifdef Q_OS_WIN
    // Windows device names have no common prefix to test for, so a non-empty name passes here and
    // it is left to open() to find out whether it exists.
    const bool device = !name.isEmpty();
#else
    const bool device = name.startsWith(u'/');
#endif
    // A malformed address has to be caught here: the next test lets through whatever isNetwork()
    // accepts, and on Windows the text would count as a device name as well.
    if (PortUrl::isNetwork(name) && !PortUrl::parse(name)) {
        *error = tr("--port: not rfc2217://HOST:PORT or tcp://HOST:PORT: %1").arg(name);
        return false;
    }
    if (!device && !PortUrl::isNetwork(name)) {
        *error
            = tr("--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT, not %1").arg(name);
        return false;
    }
    // m_commPort stays 0 on this path, which is how displayName() and nextStep() recognise a
    // device that was named directly.
    m_device = name;
    return true;
}

// A COM name's variable may name a malformed address: that is told without loading the
// network module for it.
bool CliPort::open(const QString &settings)
{
    const auto kind = Transports::kindOf(m_device);
    // The device text takes the place of the system's own text, so openFailure() shows the
    // malformed address in its brackets.
    if (!kind) {
        m_failure = {Transport::OpenFailure::BadAddress, m_device};
        return false;
    }
    // m_failure is handed over so that a null result comes with its reason. The assignment also
    // destroys the transport of an earlier open().
    m_transport = Transports::create(*kind, &m_failure);
    if (!m_transport)
        return false;
    // Settings that do not parse are not reported: the port opens with a default LineSettings.
    // Assigning the result also clears the reason of an earlier failure, and an empty failure
    // means success.
    m_failure = m_transport->open(m_device, LineSettings::parse(settings).value_or(LineSettings{}));
    return !m_failure;
}

bool CliPort::isOpen() const
{
    // There is no transport before open() or after a failed create(), so the pointer is tested
    // first.
    return m_transport && m_transport->isOpen();
}

void CliPort::setSettings(const QString &settings)
{
    // Needs the transport that open() creates, so it may be called only after open() has
    // succeeded.
    if (const auto parsed = LineSettings::parse(settings))
        m_transport->setLineSettings(*parsed);
}

QString CliPort::displayName() const
{
    // COM3 standing for /dev/ttyUSB0 gives "COM3 (/dev/ttyUSB0)". Where name and device read the
    // same, the brackets would only repeat the name.
    const QString device = devicePath();
    if (m_commPort == 0 || device == m_name)
        return m_name;
    return tr("%1 (%2)", "a COM name and the device behind it").arg(m_name, device);
}

QString CliPort::openFailure() const
{
    // Parsed from the device, not the name, because a COM name can stand for a network address.
    // For a local device host and number stay empty, and the cases for local failures do not use
    // them.
    const auto url = PortUrl::parse(m_device);
    const QString host = url ? url->host : QString();
    const QString number = url ? QString::number(url->port) : QString();
    QString cause;
    switch (m_failure.kind) {
    case Transport::OpenFailure::NoDevice: cause = tr("no such device"); break;
    case Transport::OpenFailure::NoPermission: cause = tr("no permission"); break;
    case Transport::OpenFailure::InUse:
        // The lock is looked up again to tell a living holder from a leftover file. Without a lock
        // to be found, the port counts as held by another program.
        if (const auto lock = DeviceAccess::lock(m_device); lock && !lock->running)
            cause = tr("locked by a lock file that a process which has ended left behind");
        else
            cause = tr("in use by another program");
        break;
    case Transport::OpenFailure::NotSerial: cause = tr("not a serial device"); break;
    case Transport::OpenFailure::NoUart: cause = tr("no serial port is there"); break;
    case Transport::OpenFailure::None:
    case Transport::OpenFailure::Other: cause = tr("the system refused to open it"); break;
    case Transport::OpenFailure::BadAddress: cause = tr("not a network port address"); break;
    case Transport::OpenFailure::Refused:
        cause = tr("host %1 refused the connection on port %2").arg(host, number);
        break;
    case Transport::OpenFailure::UnknownHost: cause = tr("unknown host %1 (port %2)").arg(host, number); break;
    case Transport::OpenFailure::Unreachable:
        cause = tr("host %1 (port %2) is unreachable: no route over the network").arg(host, number);
        break;
    case Transport::OpenFailure::TimedOut:
        // The two strings fill %1 and %2 in one pass, then the number takes %3. The limit is
        // divided as an integer, so a fraction of a second would be dropped.
        cause = tr("connecting to host %1, port %2 timed out (no answer within %3 s)")
                    .arg(host, number)
                    .arg(PortUrl::ConnectLimitMs / 1000);
        break;
    case Transport::OpenFailure::Closed:
        cause = tr("the serial server on host %1, port %2 closed the connection at once").arg(host, number);
        break;
    case Transport::OpenFailure::NoNetworkModule:
        cause = tr("the network ports' module of param7316 is missing or cannot be loaded");
        break;
    }
    // All three go in with one arg() call, so a percent sign in the system's text is not taken for
    // a placeholder.
    const QString text = tr("cannot open serial port %1: %2 (%3)", "the port, the cause, the system's own text")
                             .arg(displayName(), cause, m_failure.text);
    // The advice goes on a line of its own; where there is none, the message ends without a
    // trailing line break.
    const QString next = nextStep();
    return next.isEmpty() ? text : text + u'\n' + next;
}

CliOutput::Error CliPort::openError() const
{
    using Error = CliOutput::Error;
    // Has to cover the same kinds as openFailure(), so that text and code agree. None shares the
    // code of Other, so a caller gets a usable code even when no failure was recorded.
    switch (m_failure.kind) {
    case Transport::OpenFailure::NoDevice: return Error::NoDevice;
    case Transport::OpenFailure::NoPermission: return Error::NoPermission;
    case Transport::OpenFailure::InUse: return Error::PortInUse;
    case Transport::OpenFailure::NotSerial: return Error::NotSerial;
    case Transport::OpenFailure::NoUart: return Error::NoUart;
    case Transport::OpenFailure::BadAddress: return Error::BadAddress;
    case Transport::OpenFailure::Refused: return Error::ConnectionRefused;
    case Transport::OpenFailure::UnknownHost: return Error::UnknownHost;
    case Transport::OpenFailure::Unreachable: return Error::Unreachable;
    case Transport::OpenFailure::TimedOut: return Error::TimedOut;
    case Transport::OpenFailure::Closed: return Error::ConnectionClosed;
    case Transport::OpenFailure::NoNetworkModule: return Error::NoNetworkModule;
    case Transport::OpenFailure::None:
    case Transport::OpenFailure::Other: return Error::OpenFailed;
    }
    return Error::OpenFailed;
}

QString CliPort::nextStep() const
{
    switch (m_failure.kind) {
    case Transport::OpenFailure::NoDevice:
        // Tested before the mapping is asked, because 0 is no COM number and sourceOf() looks one
        // up.
        if (m_commPort == 0)
            return tr("Check the device path and that the adapter is connected.");
        // What to correct depends on where the mapping came from: the environment variable, the
        // settings file, or the system's own numbering, which leaves the switch and gets the
        // advice of unmapped().
        switch (PortMap::sourceOf(m_commPort)) {
        case PortMap::Source::Variable:
            return tr("%1 names this device: check that the adapter is connected and the variable is right.")
                .arg(PortMap::variableFor(m_commPort));
        case PortMap::Source::File:
            return tr("The settings file %1 names this device: check that the adapter is connected and the "
                      "mapping is right (param7316-cli ports lists it).")
                .arg(PortMap::settingsFile());
        case PortMap::Source::System: break;
        }
        return unmapped();
    case Transport::OpenFailure::NoPermission:
#ifdef Q_OS_UNIX
        // An empty answer, for an unknown refusal here or on systems other than Unix, makes
        // openFailure() stop after the cause.
        return noPermission(DeviceAccess::permission(m_device));
#else
        return {};
#endif
    case Transport::OpenFailure::InUse: return inUse();
    case Transport::OpenFailure::NotSerial: return tr("param7316-cli ports lists the serial ports.");
    case Transport::OpenFailure::NoUart: return adapters();
    case Transport::OpenFailure::BadAddress:
        return tr("Write rfc2217://HOST:PORT or tcp://HOST:PORT, an IPv6 address in brackets: rfc2217://[::1]:4001.");
    case Transport::OpenFailure::Refused:
        return tr("Check that the serial server (e.g. ser2net) is running and the port number is right.");
    case Transport::OpenFailure::UnknownHost: return tr("Check the host name and that name resolution works.");
    case Transport::OpenFailure::Unreachable: return tr("Check the network connection and the routes.");
    case Transport::OpenFailure::TimedOut:
        return tr("Check that the host is up, the address is right and a firewall lets the port through.");
    case Transport::OpenFailure::Closed:
        return tr("Check that no other client holds that port of the server (many take one client at a time) and "
                  "the server's configuration.");
    case Transport::OpenFailure::NoNetworkModule:
        return tr("Reinstall param7316; local serial ports work without this module.");
    case Transport::OpenFailure::None:
    case Transport::OpenFailure::Other: return {};
    }
    return {};
}

// Each adapter with the ports that stand for it; one past COM8 is told as having none.
QString CliPort::adapters()
{
    QStringList found;
    // An adapter is listed once however many COM names stand for it: with ports 3 and 5, both
    // names are joined in front of its device in the brackets.
    for (const PortMap::Adapter &adapter : PortMap::adapters()) {
        QStringList names;
        for (const int port : adapter.ports)
            names << PortMap::nameFor(port);
        found << (names.isEmpty()
                ? tr("%1, no COM number", "an adapter that no COM name stands for").arg(adapter.device)
                : tr("%1 (%2)", "a COM name and the device behind it")
                      .arg(names.join(tr(", ", "between the adapters connected")), adapter.device));
    }
    if (found.isEmpty())
        return tr("No USB adapter is connected either; one connected takes the first COM number without a UART. "
                  "param7316-cli ports lists the serial ports.");
    return tr("USB adapters connected: %1. param7316-cli ports lists the serial ports.")
        .arg(found.join(tr(", ", "between the adapters connected")));
}

// An unmapped COM name whose device is not there: where the adapters are, and the
// mapping, with an adapter that has no number as its example, never a made-up one.
QString CliPort::unmapped() const
{
    // Left unfilled because the device differs by branch: %1 is the COM name, %2 the device to map
    // to, %3 the settings file and %4 the variable. A translation has to keep all four.
    const QString mapping = tr("param7316-cli ports --map %1=%2 maps %1 to another device (in %3); the environment "
                               "variable %4 can name it too.");
#ifdef Q_OS_LINUX
    // Stops at the first adapter without a COM number, so the command shown can be typed as it
    // stands and takes no device away from another COM name.
    for (const PortMap::Adapter &adapter : PortMap::adapters()) {
        if (adapter.ports.isEmpty())
            return adapters() + u'\n'
                + mapping.arg(m_name, adapter.device, PortMap::settingsFile(), PortMap::variableFor(m_commPort));
    }
    // Reached when no adapter is connected or each one already has a number; the word DEVICE then
    // stands where a real path would.
    return adapters() + u'\n'
        + tr("param7316-cli ports --map %1=DEVICE maps %1 to a device (in %2); the environment variable %3 can name "
             "it too.")
              .arg(m_name, PortMap::settingsFile(), PortMap::variableFor(m_commPort));
#else
    return mapping.arg(m_name, PortMap::exampleDevice(), PortMap::settingsFile(), PortMap::variableFor(m_commPort));
#endif
}

QString CliPort::noPermission(const DeviceAccess::Permission &access)
{
    // Used by the refusals below that no group membership solves, where owner and mode matter; the
    // two group cases name just the node and its group.
    const QString node = tr("%1 is owner %2, group %3, mode %4", "a device node's owner, group and mode")
                             .arg(access.node, access.owner, access.group, access.mode);
    switch (access.refusal) {
    case DeviceAccess::Refusal::JoinGroup:
        return tr("%1 belongs to the group %2, which the user is not in: add the user to it (sudo usermod -aG %2 "
                  "$USER), then log in again.")
            .arg(access.node, access.group);
    // A login session gets its groups when it starts, so a membership added later has no effect
    // until the next login.
    case DeviceAccess::Refusal::LogInAgain:
        return tr("%1 belongs to the group %2; the user is in it, but this login began before that and does not have "
                  "it yet: log out and in again (or restart the computer).")
            .arg(access.node, access.group);
    case DeviceAccess::Refusal::NotOpenToTheUser:
        // Without a known serial group there is nothing to put into the chgrp command, so the
        // advice stays general.
        if (access.serialGroup.isEmpty())
            return tr("%1: open to no group of this user, so joining a group does not help. Ask an administrator to "
                      "let this user read and write it.")
                .arg(node);
        // The chgrp and chmod are for now only, since the node is created anew when the adapter is
        // replugged; the udev rule is what lasts. Mode 0660 gives owner and group read and write
        // and others nothing.
        return tr("%1: open to no group of this user (as an adapter replugged on a system without udev rules is), so "
                  "joining a group does not help. Ask an administrator to give it to the group %2 with read and write "
                  "for the group by a udev rule (for now: sudo chgrp %2 %3 && sudo chmod 0660 %3).")
            .arg(node, access.serialGroup, access.node);
    case DeviceAccess::Refusal::RefusedAnyway:
        return tr("%1, which lets this user read and write it, yet the system refused (an access control list or a "
                  "security policy): ask an administrator to check it (getfacl %2).")
            .arg(node, access.node);
    case DeviceAccess::Refusal::Unknown: break;
    }
    return {};
}

// A lock file whose process has ended holds the port for good where this user may not
// remove it (the lock folder is shared by all users and sticky): who can, is said.
QString CliPort::inUse() const
{
    // No lock here means the holder is unknown, so the advice cannot name a process.
    const std::optional<DeviceAccess::Lock> lock = DeviceAccess::lock(m_device);
    if (!lock)
        return tr("Close the program that holds it and try again.");
    // The form of arg() that fills several places at once takes strings, hence the number() around
    // the process id in the second text.
    const QString process = lock->program.isEmpty()
        ? tr("process %1").arg(lock->pid)
        : tr("process %1 (%2)", "a process id and its program").arg(QString::number(lock->pid), lock->program);
    // From here on the process has ended, so closing a program is no longer the remedy and the
    // file itself has to go.
    if (lock->running)
        return tr("%1 holds its lock file %2: close that program and try again.").arg(process, lock->path);
    QString text = lock->ownedByThisUser
        ? tr("The lock file %1 belongs to %2, which no longer runs, and this user cannot remove it: ask an "
             "administrator to remove it (sudo rm %1).")
              .arg(lock->path, process)
        : tr("The lock file %1 belongs to %2 of the user %3, which no longer runs; the file is another user's, so "
             "this user may not remove it: ask %3 or an administrator to remove it (sudo rm %1).")
              .arg(lock->path, process, lock->owner);
    if (lock->clearedAtStart)
        text += u' ' + tr("Restarting the computer removes it too.");
    return text;
}

QString CliPort::lostMessage() const
{
    // Asks the device rather than the name, so a COM name mapped to a network address also gets
    // the network advice.
    if (PortUrl::isNetwork(devicePath()))
        return tr("the network connection of serial port %1 dropped and the port has been closed; check the serial "
                  "server and the network")
            .arg(displayName());
    return tr("serial port %1 was lost and has been closed; check the connection").arg(displayName());
}
