/*
 * Runs one Transport for the device that the COM number maps to, and keeps the port's values
 * itself so that they outlast it. Until an opening first creates a transport, the setters only
 * store and PortOpen() is false. Opening looks up the device, has use() provide a transport of its
 * kind, then opens that with the stored buffer size and settings. Arriving bytes are reported
 * through onReadyRead() and raise().
 */
#include "SerialControl.h"

#include "LineSettings.h"
#include "PortMap.h"

SerialControl::SerialControl(QObject *parent)
    : QObject(parent)
{
}

SerialControl::~SerialControl() = default;

bool SerialControl::setCommPort(int port)
{
    if (PortOpen() || port < PortMap::First || port > PortMap::Last)
        return false;
    m_commPort = port;
    return true;
}

bool SerialControl::setSettings(const QString &settings)
{
    // Text that does not parse is refused before anything is stored, so the former settings stay
    // in force.
    const auto parsed = LineSettings::parse(settings);
    if (!parsed)
        return false;
    m_settings = settings;
    if (m_transport)
        m_transport->setLineSettings(*parsed);
    return true;
}

void SerialControl::setInBufferSize(int size)
{
    m_inBufferSize = size;
    if (m_transport)
        m_transport->setReadBufferSize(size);
}

int SerialControl::InBufferCount() const
{
    return PortOpen() ? int(m_transport->bytesAvailable()) : 0;
}

void SerialControl::setInBufferCount(int count)
{
    if (count == 0 && PortOpen())
        m_transport->discardInput();
}

int SerialControl::OutBufferCount() const
{
    return PortOpen() ? int(m_transport->bytesToWrite()) : 0;
}

void SerialControl::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen())
        m_transport->discardOutput();
}

// Before an opening the answer follows the port's name; after it, the transport's.
bool SerialControl::settingsFixed() const
{
    // For a malformed address kindOf() gives no value, which compares unequal to Tcp, so the
    // answer is false.
    if (!PortOpen())
        return Transports::kindOf(devicePath()) == Transports::Kind::Tcp;
    return m_transport->settingsFixed();
}

bool SerialControl::PortOpen() const
{
    return m_transport && m_transport->isOpen();
}

bool SerialControl::use(const QString &device)
{
    const auto kind = Transports::kindOf(device);
    // A malformed address is told as such, without loading the network module for it.
    if (!kind) {
        setOpenFailure(OpenFailure::BadAddress, device);
        return false;
    }
    if (m_transport && *kind == m_kind)
        return true;
    Transport::Failure failure;
    std::unique_ptr<Transport> next = Transports::create(*kind, &failure);
    if (!next) {
        setOpenFailure(failure.kind, failure.text);
        return false;
    }
    m_kind = *kind;
    // Destroys the former transport and its connections with it; setPortOpen() comes this far only
    // while the port is closed.
    m_transport = std::move(next);
    connect(m_transport.get(), &Transport::readyRead, this, &SerialControl::onReadyRead);
    connect(m_transport.get(), &Transport::lost, this, &SerialControl::PortLost);
    return true;
}

// The transport is chosen by the device, takes the buffer size, then opens at the
// settings; the outcome and its cause are kept for the caller to read.
void SerialControl::setPortOpen(bool open)
{
    if (!open) {
        if (m_transport)
            m_transport->close();
        return;
    }
    if (PortOpen())
        return;
    setOpenFailure(OpenFailure::None, {});
    // Looked up once, so the path opened and the path remembered agree even if the mapping changes
    // meanwhile.
    const QString device = devicePath();
    if (!use(device))
        return;
    m_transport->setReadBufferSize(InBufferSize());
    const Transport::Failure failure
        = m_transport->open(device, LineSettings::parse(Settings()).value_or(LineSettings{}));
    setOpenFailure(failure.kind, failure.text);
    // A failed opening leaves the last opened path as it was.
    if (PortOpen())
        setOpenedDevicePath(device);
}

void SerialControl::Output(const QByteArray &bytes)
{
    if (PortOpen())
        m_transport->write(bytes);
}

QByteArray SerialControl::Input()
{
    if (!PortOpen())
        return {};
    return InputLen() > 0 ? m_transport->read(InputLen()) : m_transport->readAll();
}

void SerialControl::onReadyRead()
{
    // What counts is all the bytes waiting, not just the new ones: at a threshold of 4, 3 waiting
    // bytes raise nothing, and 2 more make 5 and raise the event. A threshold of 0 turns it off.
    if (PortOpen() && RThreshold() > 0 && m_transport->bytesAvailable() >= RThreshold())
        raise(ReceiveEvent);
}

QString SerialControl::devicePath() const
{
    return PortMap::deviceFor(m_commPort);
}

bool SerialControl::deviceMapped() const
{
    return PortMap::isMapped(m_commPort);
}

void SerialControl::raise(int event)
{
    // Stored first, because a directly connected slot may read CommEvent() during the emit.
    m_commEvent = event;
    emit OnComm();
}

void SerialControl::setOpenFailure(OpenFailure failure, const QString &text)
{
    m_openFailure = failure;
    m_failureText = text;
}
