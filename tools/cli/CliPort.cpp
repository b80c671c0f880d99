#include "CliPort.h"

#include "CliOutput.h"
#include "PortMessage.h"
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
        *error = CliOutput::notANetworkPort(name);
        return false;
    }
    if (!device && !PortUrl::isNetwork(name)) {
        *error = CliOutput::notAPort(name);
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

QString CliPort::openFailure() const
{
    return PortMessage::openFailed(*m_control);
}

QString CliPort::lostMessage() const
{
    return PortMessage::lost(*m_control);
}
