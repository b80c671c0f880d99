/*
 * Stands in front of one inner serial control, m_transport, and passes calls on to it. The base
 * class keeps the values callers set, while the inner control moves the bytes. At opening,
 * setPortOpen() has use() replace the inner control if the kind of device has changed, hands it
 * the kept values and opens it. Its events and the loss of its port come back out as this object's
 * signals.
 */
#include "RoutedComm.h"

#include "NetworkModule.h"
#include "PortUrl.h"
#include "SerialComm.h"

RoutedComm::RoutedComm(QObject *parent)
    : SerialControl(parent)
{
    // Fills m_transport from the start, so the forwarding methods need no null check. The local
    // kind writes no error text, so a null pointer will do.
    use(Kind::Local, nullptr);
}

RoutedComm::~RoutedComm() = default;

RoutedComm::Kind RoutedComm::kindOf(const QString &device)
{
    if (!PortUrl::isNetwork(device))
        return Kind::Local;
    const auto url = PortUrl::parse(device);
    // A malformed network name counts as Rfc2217; setPortOpen() turns such names away before use()
    // sees them.
    return url && url->scheme == PortUrl::Scheme::Tcp ? Kind::Tcp : Kind::Rfc2217;
}

bool RoutedComm::use(Kind kind, QString *error)
{
    if (m_transport && kind == m_kind)
        return true;
    std::unique_ptr<SerialControl> next = kind == Kind::Local
        ? std::make_unique<SerialComm>()
        : NetworkModule::create(kind == Kind::Tcp ? PortUrl::Scheme::Tcp : PortUrl::Scheme::Rfc2217, error);
    // Leaving before anything is assigned keeps m_kind and m_transport a matching pair.
    if (!next)
        return false;
    m_kind = kind;
    m_transport = std::move(next);
    SerialControl *transport = m_transport.get();
    // raise() gives this object the event code too, so a slot that asks its CommEvent() gets the
    // transport's value.
    connect(transport, &SerialControl::OnComm, this, [this, transport] { raise(transport->CommEvent()); });
    connect(transport, &SerialControl::PortLost, this, &SerialControl::PortLost);
    return true;
}

// The transport gets everything a caller wrote while the port was closed, then opens;
// the outcome and its cause are read back from it.
void RoutedComm::setPortOpen(bool open)
{
    if (!open) {
        m_transport->setPortOpen(false);
        return;
    }
    if (PortOpen())
        return;
    const QString device = devicePath();
    // A malformed address is told as such, without loading the network module for it.
    if (PortUrl::isNetwork(device) && !PortUrl::parse(device)) {
        setOpenFailure(OpenFailure::BadAddress, device);
        return;
    }
    QString error;
    if (!use(kindOf(device), &error)) {
        setOpenFailure(OpenFailure::NoNetworkModule, error);
        return;
    }
    // A transport that use() has just made knows none of the values set earlier, so they go in at
    // each opening, ahead of setPortOpen(true).
    m_transport->setDeviceOverride(device);
    m_transport->setSettings(Settings());
    m_transport->setInputLen(InputLen());
    m_transport->setInBufferSize(InBufferSize());
    m_transport->setOutBufferSize(OutBufferSize());
    m_transport->setRThreshold(RThreshold());
    m_transport->setSThreshold(SThreshold());
    m_transport->setPortOpen(true);
    setOpenFailure(m_transport->openFailure(), m_transport->failureText());
}

void RoutedComm::applySettings()
{
    m_transport->setSettings(Settings());
}

void RoutedComm::setInputLen(int length)
{
    // InputLen() reads the base's copy, which outlives a change of transport.
    SerialControl::setInputLen(length);
    m_transport->setInputLen(length);
}

void RoutedComm::setInBufferSize(int size)
{
    SerialControl::setInBufferSize(size);
    m_transport->setInBufferSize(size);
}

int RoutedComm::InBufferCount() const
{
    return m_transport->InBufferCount();
}

void RoutedComm::setInBufferCount(int count)
{
    m_transport->setInBufferCount(count);
}

void RoutedComm::setOutBufferSize(int size)
{
    SerialControl::setOutBufferSize(size);
    m_transport->setOutBufferSize(size);
}

int RoutedComm::OutBufferCount() const
{
    return m_transport->OutBufferCount();
}

void RoutedComm::setOutBufferCount(int count)
{
    m_transport->setOutBufferCount(count);
}

void RoutedComm::setRThreshold(int threshold)
{
    SerialControl::setRThreshold(threshold);
    m_transport->setRThreshold(threshold);
}

void RoutedComm::setSThreshold(int threshold)
{
    SerialControl::setSThreshold(threshold);
    m_transport->setSThreshold(threshold);
}

// Before an opening the answer follows the port's name; after it, the transport's.
bool RoutedComm::settingsFixed() const
{
    if (!PortOpen())
        return kindOf(devicePath()) == Kind::Tcp;
    return m_transport->settingsFixed();
}

bool RoutedComm::PortOpen() const
{
    return m_transport->PortOpen();
}

void RoutedComm::Output(const QByteArray &bytes)
{
    m_transport->Output(bytes);
}

QByteArray RoutedComm::Input()
{
    return m_transport->Input();
}
