#include "CliPort.h"

#include "PortMap.h"
#include "PortUrl.h"
#include "RoutedComm.h"

#include <QRegularExpression>

CliPort::CliPort() = default;
CliPort::~CliPort() = default;

// COM1-COM8 go through the same mapping as the window; anything else must be a device
// or a serial server's address.
bool CliPort::select(const QString &name, QString *error)
{
    m_name = name;
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"));
    if (const auto match = com.match(name); match.hasMatch()) {
        m_control = std::make_unique<RoutedComm>();
        m_control->setCommPort(match.captured(1).toInt());
        return true;
    }
#ifdef Q_OS_WIN
    const bool device = !name.isEmpty();
#else
    const bool device = name.startsWith(u'/');
#endif
    if (PortUrl::isNetwork(name) && !PortUrl::parse(name)) {
        *error = tr("--port: not rfc2217://HOST:PORT or tcp://HOST:PORT: %1").arg(name);
        return false;
    }
    if (!device && !PortUrl::isNetwork(name)) {
        *error
            = tr("--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT, not %1").arg(name);
        return false;
    }
    m_control = std::make_unique<RoutedComm>();
    m_control->setDeviceOverride(name);
    return true;
}

QString CliPort::devicePath() const
{
    return m_control ? m_control->devicePath() : QString();
}

bool CliPort::open(const QString &settings)
{
    m_control->setSettings(settings);
    m_control->setRThreshold(1);
    m_control->setPortOpen(true);
    return m_control->PortOpen();
}

bool CliPort::isOpen() const
{
    return m_control && m_control->PortOpen();
}

QString CliPort::displayName() const
{
    const QString device = devicePath();
    if (m_control->hasDeviceOverride() || device == m_name)
        return m_name;
    return tr("%1 (%2)", "a COM name and the device behind it").arg(m_name, device);
}

QString CliPort::openFailure() const
{
    const auto url = PortUrl::parse(m_control->devicePath());
    const QString host = url ? url->host : QString();
    const QString number = url ? QString::number(url->port) : QString();
    QString cause;
    switch (m_control->openFailure()) {
    case SerialControl::OpenFailure::NoDevice: cause = tr("no such device"); break;
    case SerialControl::OpenFailure::NoPermission: cause = tr("no permission"); break;
    case SerialControl::OpenFailure::InUse: cause = tr("in use by another program"); break;
    case SerialControl::OpenFailure::NotSerial: cause = tr("not a serial device"); break;
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::Other: cause = tr("the system refused to open it"); break;
    case SerialControl::OpenFailure::BadAddress: cause = tr("not a network port address"); break;
    case SerialControl::OpenFailure::Refused:
        cause = tr("host %1 refused the connection on port %2").arg(host, number);
        break;
    case SerialControl::OpenFailure::UnknownHost: cause = tr("unknown host %1 (port %2)").arg(host, number); break;
    case SerialControl::OpenFailure::Unreachable:
        cause = tr("host %1 (port %2) is unreachable: no route over the network").arg(host, number);
        break;
    case SerialControl::OpenFailure::TimedOut:
        cause = tr("connecting to host %1, port %2 timed out (no answer within %3 s)")
                    .arg(host, number)
                    .arg(PortUrl::ConnectLimitMs / 1000);
        break;
    case SerialControl::OpenFailure::NoNetworkModule:
        cause = tr("the network ports' module of param7316 is missing or cannot be loaded");
        break;
    }
    const QString text = tr("cannot open serial port %1: %2 (%3)", "the port, the cause, the system's own text")
                             .arg(displayName(), cause, m_control->failureText());
    const QString next = nextStep();
    return next.isEmpty() ? text : text + u'\n' + next;
}

CliOutput::Error CliPort::openError() const
{
    using Error = CliOutput::Error;
    switch (m_control->openFailure()) {
    case SerialControl::OpenFailure::NoDevice: return Error::NoDevice;
    case SerialControl::OpenFailure::NoPermission: return Error::NoPermission;
    case SerialControl::OpenFailure::InUse: return Error::PortInUse;
    case SerialControl::OpenFailure::NotSerial: return Error::NotSerial;
    case SerialControl::OpenFailure::BadAddress: return Error::BadAddress;
    case SerialControl::OpenFailure::Refused: return Error::ConnectionRefused;
    case SerialControl::OpenFailure::UnknownHost: return Error::UnknownHost;
    case SerialControl::OpenFailure::Unreachable: return Error::Unreachable;
    case SerialControl::OpenFailure::TimedOut: return Error::TimedOut;
    case SerialControl::OpenFailure::NoNetworkModule: return Error::NoNetworkModule;
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::Other: return Error::OpenFailed;
    }
    return Error::OpenFailed;
}

QString CliPort::nextStep() const
{
    const int port = m_control->CommPort();
    switch (m_control->openFailure()) {
    case SerialControl::OpenFailure::NoDevice:
        if (m_control->hasDeviceOverride())
            return tr("Check the device path and that the adapter is connected.");
        if (m_control->deviceMapped())
            return tr("%1 names this device: check that the adapter is connected and the variable is right.")
                .arg(PortMap::variableFor(port));
        return tr("The environment variable %1 can name the device behind %2, e.g. %1=%3.")
            .arg(PortMap::variableFor(port), m_name, PortMap::exampleDevice());
    case SerialControl::OpenFailure::NoPermission:
#ifdef Q_OS_LINUX
        return tr("Add the user to the dialout group (sudo usermod -aG dialout $USER), then log in again.");
#else
        return {};
#endif
    case SerialControl::OpenFailure::InUse: return tr("Close the program that holds it and try again.");
    case SerialControl::OpenFailure::NotSerial: return tr("param7316-cli ports lists the serial ports.");
    case SerialControl::OpenFailure::BadAddress:
        return tr("Write rfc2217://HOST:PORT or tcp://HOST:PORT, an IPv6 address in brackets: rfc2217://[::1]:4001.");
    case SerialControl::OpenFailure::Refused:
        return tr("Check that the serial server (e.g. ser2net) is running and the port number is right.");
    case SerialControl::OpenFailure::UnknownHost: return tr("Check the host name and that name resolution works.");
    case SerialControl::OpenFailure::Unreachable: return tr("Check the network connection and the routes.");
    case SerialControl::OpenFailure::TimedOut:
        return tr("Check that the host is up, the address is right and a firewall lets the port through.");
    case SerialControl::OpenFailure::NoNetworkModule:
        return tr("Reinstall param7316; local serial ports work without this module.");
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::Other: return {};
    }
    return {};
}

QString CliPort::lostMessage() const
{
    if (PortUrl::isNetwork(devicePath()))
        return tr("the network connection of serial port %1 dropped and the port has been closed; check the serial "
                  "server and the network")
            .arg(displayName());
    return tr("serial port %1 was lost and has been closed; check the connection").arg(displayName());
}
