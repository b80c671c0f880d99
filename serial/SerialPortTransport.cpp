#include "SerialPortTransport.h"

#include "SerialDevices.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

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

// How often a close looks again whether the bytes are out.
constexpr int DrainPollMs = 5;

// A start bit, the data bits, the parity bit if any and the stop bits (one and a half
// counted as two), at the line's speed.
qint64 characterUs(const LineSettings &settings)
{
    const int bits = 1 + settings.dataBits + (settings.parity == LineSettings::Parity::None ? 0 : 1)
        + (settings.stopBits == LineSettings::StopBits::One ? 1 : 2);
    return qint64(bits) * 1'000'000 / std::max(settings.baud, 1);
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
    return m_port.isOpen() && !m_losing && !m_closing;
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
    if (m_closing)
        finishClosing();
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
    // Nor is anything of an earlier opening's still on its way: a close that the device's
    // loss (or its deadline) ended dropped the rest, and the next close must not wait
    // out its time.
    m_lineIdleUs = 0;
    m_hangup.start(m_port);
    return {};
}

// QSerialPort writes from its own buffer when the descriptor can take bytes, and its
// close() drops what still waits there; on Unix it then puts back the terminal settings
// the port had before it opened, at once, so what the driver and the UART's FIFO still
// hold would go out at another speed. A frame written just before a close (a Set, then
// the port closed at once: 14 bytes take 58 ms at 2400) is handed to the driver first,
// and the close waits until it is out.
void SerialPortTransport::close()
{
    if (!m_port.isOpen() || m_closing)
        return;
    m_closing = true;
    m_port.flush();
    m_closeDeadline = QDeadlineTimer(std::max<qint64>(0, m_lineIdleUs - nowUs()) / 1000 + DrainMarginMs);
    finishClosing();
}

// An opening that comes within the wait (its events are handled) finishes the close
// first; the close's own wait then finds it done. Nested waits return innermost first.
void SerialPortTransport::finishClosing()
{
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(DrainPollMs);
    // An application that quits has its loops return at once with -1.
    while (m_closing && !m_losing && !sent() && !m_closeDeadline.hasExpired()) {
        if (loop.exec() < 0)
            break;
    }
    if (!m_closing)
        return;
    m_closing = false;
    m_losing = false;
    m_hangup.stop();
    m_port.close();
}

qint64 SerialPortTransport::nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SerialPortTransport::sent() const
{
    return m_port.bytesToWrite() == 0 && queuedInDriver() == 0 && nowUs() >= m_lineIdleUs;
}

// The driver's queue is asked on Unix only; on Windows the clock alone says when the
// bytes are out.
qint64 SerialPortTransport::queuedInDriver() const
{
#ifdef Q_OS_UNIX
    int queued = 0;
    if (::ioctl(m_port.handle(), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return 0;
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
    if (m_port.write(bytes) != bytes.size()) {
        loseLater();
        return;
    }
    m_lineIdleUs = std::max(m_lineIdleUs, nowUs()) + bytes.size() * characterUs(lineSettings());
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

// A close under way ends its wait on it and closes the port itself, unreported: the
// port was being closed.
void SerialPortTransport::loseLater()
{
    if (m_losing)
        return;
    m_losing = true;
    if (!m_closing)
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
