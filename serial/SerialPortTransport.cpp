#include "SerialPortTransport.h"

#include "SerialDevices.h"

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

SerialPortTransport::SerialPortTransport(QObject *parent)
    : Transport(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPortTransport::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortTransport::onErrorOccurred);
    connect(&m_hangup, &HangupWatch::hungUp, this, &SerialPortTransport::loseLater);
}

bool SerialPortTransport::isOpen() const
{
    return m_port.isOpen() && !m_losing;
}

qint64 SerialPortTransport::bytesAvailable() const
{
    return isOpen() ? m_port.bytesAvailable() : 0;
}

qint64 SerialPortTransport::bytesToWrite() const
{
    return isOpen() ? m_port.bytesToWrite() : 0;
}

void SerialPortTransport::discardInput()
{
    if (isOpen())
        m_port.clear(QSerialPort::Input);
}

void SerialPortTransport::discardOutput()
{
    if (isOpen())
        m_port.clear(QSerialPort::Output);
}

Transport::Failure SerialPortTransport::openLine(const QString &device)
{
    if (m_port.isOpen())
        return {};
#ifdef Q_OS_LINUX
    // Such a ttyS opens, and then refuses every terminal request with a bare I/O error.
    if (const QString placeholder = SerialDevices::placeholderOf(device); !placeholder.isEmpty())
        return {OpenFailure::NoUart, QStringLiteral("no UART behind %1").arg(placeholder)};
#endif
    m_port.setPortName(device);
    applyLineSettings();
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        return openFailure();
    // What the line queued while the port was closed is no news for whoever opens it.
    // Qt 6.8 empties both buffers in open() on Unix, Qt 6.4 and Windows keep what waits.
    m_port.clear(QSerialPort::AllDirections);
    m_hangup.start(m_port);
    return {};
}

// QSerialPort writes from its own buffer when the descriptor can take bytes, and its
// close() drops what still waits there: a frame written just before a close (a Set, then
// the port closed at once) is handed to the driver first, which sends it out.
void SerialPortTransport::close()
{
    if (!m_port.isOpen())
        return;
    m_hangup.stop();
    m_port.flush();
    m_port.close();
}

void SerialPortTransport::applyLineSettings()
{
    const LineSettings settings = lineSettings();
    m_port.setBaudRate(settings.baud);
    m_port.setParity(toQt(settings.parity));
    m_port.setDataBits(QSerialPort::DataBits(settings.dataBits));
    m_port.setStopBits(toQt(settings.stopBits));
}

Transport::Failure SerialPortTransport::openFailure() const
{
    const QString text = m_port.errorString();
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError: return {OpenFailure::NoDevice, text};
    case QSerialPort::PermissionError:
        // Qt reports a port that another program holds (its lock file, or an
        // exclusive open) as a permission error too; only the text tells them apart.
        return {text.contains(QLatin1String("lock")) || text.contains(QLatin1String("busy"))
                ? OpenFailure::InUse
                : OpenFailure::NoPermission,
            text};
    case QSerialPort::OpenError: return {OpenFailure::InUse, text};
    // What Qt makes of a device that refuses the terminal requests (ENOTTY).
    case QSerialPort::UnsupportedOperationError: return {OpenFailure::NotSerial, text};
    default: return {OpenFailure::Other, text};
    }
}

void SerialPortTransport::write(const QByteArray &bytes)
{
    if (!isOpen() || bytes.isEmpty())
        return;
    if (m_port.write(bytes) != bytes.size())
        loseLater();
}

QByteArray SerialPortTransport::read(qint64 maxSize)
{
    if (!isOpen())
        return {};
    return m_port.read(maxSize);
}

void SerialPortTransport::onReadyRead()
{
    if (isOpen())
        emit readyRead();
}

// A vanished device keeps the descriptor readable, so Qt repeats the error (or, where it
// takes the end of file for no news, its read) for as long as the port stays open, and
// the hang-up watch sees it too. Close it once, after the notifiers have returned.
void SerialPortTransport::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (losesPort(error) && m_port.isOpen())
        loseLater();
}

void SerialPortTransport::loseLater()
{
    if (m_losing)
        return;
    m_losing = true;
    QMetaObject::invokeMethod(this, &SerialPortTransport::closeLostPort, Qt::QueuedConnection);
}

void SerialPortTransport::closeLostPort()
{
    m_losing = false;
    if (!m_port.isOpen())
        return;
    m_hangup.stop();
    m_port.close();
    emit lost();
}
