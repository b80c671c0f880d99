#include "CliPort.h"

#include "CliOutput.h"
#include "PortMap.h"
#include "SerialComm.h"

#include <QRegularExpression>

CliPort::CliPort() = default;
CliPort::~CliPort() = default;

// COM1-COM8 go through the same mapping as the window; anything else must be a device.
bool CliPort::select(const QString &name, QString *error)
{
    m_name = name;
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"));
    if (const auto match = com.match(name); match.hasMatch()) {
        m_control = std::make_unique<SerialComm>();
        m_control->setCommPort(match.captured(1).toInt());
        return true;
    }
#ifdef Q_OS_WIN
    const bool device = !name.isEmpty();
#else
    const bool device = name.startsWith(u'/');
#endif
    if (!device) {
        *error = CliOutput::notAPort(name);
        return false;
    }
    m_control = std::make_unique<SerialComm>();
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
    QString cause;
    switch (m_control->openFailure()) {
    case SerialControl::OpenFailure::NoDevice: cause = tr("no such device"); break;
    case SerialControl::OpenFailure::NoPermission: cause = tr("no permission"); break;
    case SerialControl::OpenFailure::InUse: cause = tr("in use by another program"); break;
    case SerialControl::OpenFailure::NotSerial: cause = tr("not a serial device"); break;
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::Other: cause = tr("the system refused to open it"); break;
    }
    const QString text = tr("cannot open serial port %1: %2 (%3)", "the port, the cause, the system's own text")
                             .arg(displayName(), cause, m_control->failureText());
    const QString next = nextStep();
    return next.isEmpty() ? text : text + u'\n' + next;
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
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::Other: return {};
    }
    return {};
}

QString CliPort::lostMessage() const
{
    return tr("serial port %1 was lost and has been closed; check the connection").arg(displayName());
}
