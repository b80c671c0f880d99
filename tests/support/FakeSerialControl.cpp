#include "FakeSerialControl.h"

bool FakeSerialControl::setCommPort(int port)
{
    calls << QStringLiteral("CommPort=%1").arg(port);
    return SerialControl::setCommPort(port);
}

bool FakeSerialControl::setSettings(const QString &settings)
{
    calls << QStringLiteral("Settings=%1").arg(settings);
    return SerialControl::setSettings(settings);
}

void FakeSerialControl::setInputLen(int length)
{
    calls << QStringLiteral("InputLen=%1").arg(length);
    SerialControl::setInputLen(length);
}

void FakeSerialControl::setInBufferSize(int size)
{
    calls << QStringLiteral("InBufferSize=%1").arg(size);
    SerialControl::setInBufferSize(size);
}

void FakeSerialControl::setInBufferCount(int count)
{
    calls << QStringLiteral("InBufferCount=%1").arg(count);
    if (count == 0)
        m_pending.clear();
}

void FakeSerialControl::setOutBufferSize(int size)
{
    calls << QStringLiteral("OutBufferSize=%1").arg(size);
    SerialControl::setOutBufferSize(size);
}

void FakeSerialControl::setOutBufferCount(int count)
{
    calls << QStringLiteral("OutBufferCount=%1").arg(count);
}

void FakeSerialControl::setRThreshold(int threshold)
{
    calls << QStringLiteral("RThreshold=%1").arg(threshold);
    SerialControl::setRThreshold(threshold);
}

void FakeSerialControl::setSThreshold(int threshold)
{
    calls << QStringLiteral("SThreshold=%1").arg(threshold);
    SerialControl::setSThreshold(threshold);
}

void FakeSerialControl::setPortOpen(bool open)
{
    calls << QStringLiteral("PortOpen=%1").arg(open ? u"true" : u"false");
    if (open && m_nextFailure != OpenFailure::None) {
        setOpenFailure(m_nextFailure, m_nextText);
        m_nextFailure = OpenFailure::None;
        return;
    }
    m_open = open;
    if (open)
        setOpenedDevicePath(devicePath());
}

void FakeSerialControl::Output(const QByteArray &bytes)
{
    calls << QStringLiteral("Output=%1").arg(QString::fromLatin1(bytes.toHex(' ').toUpper()));
    if (!m_open)
        return;
    sent += bytes;
    frames << bytes;
}

QByteArray FakeSerialControl::Input()
{
    return std::exchange(m_pending, {});
}

void FakeSerialControl::receive(const QByteArray &bytes)
{
    m_pending += bytes;
    raise(ReceiveEvent);
}

void FakeSerialControl::arrive(const QByteArray &bytes)
{
    m_pending += bytes;
    const auto notify = [this] { raise(ReceiveEvent); };
    QMetaObject::invokeMethod(this, notify, Qt::QueuedConnection);
}

void FakeSerialControl::failNextOpen(OpenFailure failure, const QString &text)
{
    m_nextFailure = failure;
    m_nextText = text;
}

void FakeSerialControl::losePort()
{
    m_open = false;
    emit PortLost();
}
