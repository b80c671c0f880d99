#include "SerialComm.h"

#include "LineSettings.h"

#include <QMetaObject>

namespace {
QSerialPort::Parity toQt(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None: return QSerialPort::NoParity;
    case LineSettings::Parity::Even: return QSerialPort::EvenParity;
    case LineSettings::Parity::Odd: return QSerialPort::OddParity;
    case LineSettings::Parity::Mark: return QSerialPort::MarkParity;
    case LineSettings::Parity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::One: return QSerialPort::OneStop;
    case LineSettings::StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

bool losesPort(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError || error == QSerialPort::WriteError;
}
}

SerialComm::SerialComm(QObject *parent)
    : SerialControl(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialComm::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialComm::onErrorOccurred);
    connect(&m_hangup, &HangupWatch::hungUp, this, &SerialComm::loseLater);
}

int SerialComm::InBufferCount() const
{
    return PortOpen() ? int(m_port.bytesAvailable()) : 0;
}

void SerialComm::setInBufferCount(int count)
{
    if (count == 0 && PortOpen())
        m_port.clear(QSerialPort::Input);
}

int SerialComm::OutBufferCount() const
{
    return PortOpen() ? int(m_port.bytesToWrite()) : 0;
}

void SerialComm::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen())
        m_port.clear(QSerialPort::Output);
}

bool SerialComm::PortOpen() const
{
    return m_port.isOpen() && !m_losing;
}

void SerialComm::setPortOpen(bool open)
{
    if (open == m_port.isOpen())
        return;
    if (!open) {
        m_hangup.stop();
        m_port.close();
        return;
    }
    setOpenFailure(OpenFailure::None, {});
    m_port.setPortName(devicePath());
    applySettings();
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        noteOpenFailure();
        return;
    }
    // What the line queued while the port was closed is no news for whoever opens it.
    // Qt 6.8 empties both buffers in open() on Unix, Qt 6.4 and Windows keep what waits.
    m_port.clear(QSerialPort::AllDirections);
    m_hangup.start(m_port);
}

void SerialComm::applySettings()
{
    const auto settings = LineSettings::parse(Settings());
    if (!settings)
        return;
    m_port.setBaudRate(settings->baud);
    m_port.setParity(toQt(settings->parity));
    m_port.setDataBits(QSerialPort::DataBits(settings->dataBits));
    m_port.setStopBits(toQt(settings->stopBits));
}

void SerialComm::noteOpenFailure()
{
    const QString text = m_port.errorString();
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError: setOpenFailure(OpenFailure::NoDevice, text); break;
    case QSerialPort::PermissionError:
        // Qt reports a port that another program holds (its lock file, or an
        // exclusive open) as a permission error too; only the text tells them apart.
        setOpenFailure(text.contains(QLatin1String("lock")) || text.contains(QLatin1String("busy"))
                ? OpenFailure::InUse
                : OpenFailure::NoPermission,
            text);
        break;
    case QSerialPort::OpenError: setOpenFailure(OpenFailure::InUse, text); break;
    // What Qt makes of a device that refuses the terminal requests (ENOTTY).
    case QSerialPort::UnsupportedOperationError: setOpenFailure(OpenFailure::NotSerial, text); break;
    default: setOpenFailure(OpenFailure::Other, text); break;
    }
}

void SerialComm::Output(const QByteArray &bytes)
{
    if (!PortOpen() || bytes.isEmpty())
        return;
    if (m_port.write(bytes) != bytes.size())
        loseLater();
}

QByteArray SerialComm::Input()
{
    if (!PortOpen())
        return {};
    return InputLen() > 0 ? m_port.read(InputLen()) : m_port.readAll();
}

void SerialComm::onReadyRead()
{
    if (PortOpen() && RThreshold() > 0 && m_port.bytesAvailable() >= RThreshold())
        raise(ReceiveEvent);
}

// A vanished device keeps the descriptor readable, so Qt repeats the error (or, where it
// takes the end of file for no news, its read) for as long as the port stays open, and
// the hang-up watch sees it too. Close it once, after the notifiers have returned.
void SerialComm::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (losesPort(error) && m_port.isOpen())
        loseLater();
}

void SerialComm::loseLater()
{
    if (m_losing)
        return;
    m_losing = true;
    QMetaObject::invokeMethod(this, &SerialComm::closeLostPort, Qt::QueuedConnection);
}

void SerialComm::closeLostPort()
{
    m_losing = false;
    if (!m_port.isOpen())
        return;
    m_hangup.stop();
    m_port.close();
    emit PortLost();
}
