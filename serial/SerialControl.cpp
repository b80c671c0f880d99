#include "SerialControl.h"

#include "LineSettings.h"
#include "PortMap.h"

bool SerialControl::setCommPort(int port)
{
    if (PortOpen() || port < PortMap::First || port > PortMap::Last)
        return false;
    m_commPort = port;
    return true;
}

bool SerialControl::setSettings(const QString &settings)
{
    if (!LineSettings::parse(settings))
        return false;
    m_settings = settings;
    if (PortOpen())
        applySettings();
    return true;
}

QString SerialControl::devicePath() const
{
    return hasDeviceOverride() ? m_deviceOverride : PortMap::deviceFor(m_commPort);
}

bool SerialControl::deviceMapped() const
{
    return !hasDeviceOverride() && PortMap::isMapped(m_commPort);
}

void SerialControl::raise(int event)
{
    m_commEvent = event;
    emit OnComm();
}

void SerialControl::setOpenFailure(OpenFailure failure, const QString &text)
{
    m_openFailure = failure;
    m_failureText = text;
}
