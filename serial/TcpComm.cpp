/*
 * Carries a serial control's bytes over a TCP socket, blocking where needed by running nested
 * event loops. Opening connects, waits for the outcome and lets startSession() prepare the link;
 * from then on Output() sends what encode() makes of the data and onReadyRead() stores what
 * decode() returns until Input() takes it. Socket signals call wake() so that waits check their
 * conditions again. A failed connection is marked at once by m_losing and closed later from the
 * event loop.
 */
#include "TcpComm.h"

#include "PortUrl.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

TcpComm::TcpComm(QObject *parent)
    : SerialControl(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpComm::onReadyRead);
    connect(&m_socket, &QTcpSocket::connected, this, &TcpComm::wake);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpComm::onDisconnected);
    // While connecting, m_open is still false, so an error only ends the wait and setPortOpen()
    // reports it.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        wake();
        if (m_open && m_socket.state() != QAbstractSocket::ConnectedState)
            loseLater();
    });
}

void TcpComm::setInBufferCount(int count)
{
    if (count != 0 || !PortOpen())
        return;
    dropInput();
    purge();
}

int TcpComm::OutBufferCount() const
{
    return PortOpen() ? int(m_socket.bytesToWrite()) : 0;
}

// What TCP has taken cannot be called back; nothing waits in a buffer of ours.
void TcpComm::setOutBufferCount(int) { }

// The connection is waited for with the events handled, so a window keeps painting;
// it is given up after PortUrl::ConnectLimitMs.
void TcpComm::setPortOpen(bool open)
{
    if (open == m_open)
        return;
    if (!open) {
        // Cleared before abort(), whose disconnected signal would otherwise count as a lost port.
        // The flush comes first because abort() drops what the socket still buffers.
        m_open = false;
        m_socket.flush();
        m_socket.abort();
        m_input.clear();
        wake();
        return;
    }
    setOpenFailure(OpenFailure::None, {});
    const auto url = PortUrl::parse(devicePath());
    if (!url) {
        setOpenFailure(OpenFailure::BadAddress, devicePath());
        return;
    }
    m_input.clear();
    m_socket.abort();
    m_socket.connectToHost(url->host, url->port);
    const bool connected = waitFor(
        [this] {
            return m_socket.state() == QAbstractSocket::ConnectedState
                || m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        PortUrl::ConnectLimitMs);
    if (!connected || m_socket.state() != QAbstractSocket::ConnectedState) {
        noteConnectFailure(!connected);
        m_socket.abort();
        return;
    }
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_open = true;
    // m_open is already true here, so data arriving during startSession() is kept and a dropped
    // connection ends its waits. If it fails, a closeLostPort() queued meanwhile finds m_open
    // false and reports nothing.
    if (!startSession() || m_socket.state() != QAbstractSocket::ConnectedState) {
        m_open = false;
        if (openFailure() == OpenFailure::None)
            setOpenFailure(OpenFailure::Other, m_socket.errorString());
        m_socket.abort();
    }
}

void TcpComm::noteConnectFailure(bool timedOut)
{
    const QString text = m_socket.errorString();
    if (timedOut) {
        setOpenFailure(OpenFailure::TimedOut, text);
        return;
    }
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: setOpenFailure(OpenFailure::Refused, text); break;
    case QAbstractSocket::HostNotFoundError: setOpenFailure(OpenFailure::UnknownHost, text); break;
    case QAbstractSocket::NetworkError: setOpenFailure(OpenFailure::Unreachable, text); break;
    case QAbstractSocket::SocketTimeoutError: setOpenFailure(OpenFailure::TimedOut, text); break;
    default: setOpenFailure(OpenFailure::Other, text); break;
    }
}

void TcpComm::Output(const QByteArray &bytes)
{
    if (PortOpen() && !bytes.isEmpty())
        send(encode(bytes));
}

void TcpComm::send(const QByteArray &bytes)
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.write(bytes);
}

QByteArray TcpComm::Input()
{
    if (!PortOpen())
        return {};
    // With 10 bytes held, an InputLen of 4 takes the first 4 and leaves 6; 0, or 10 and more,
    // takes all.
    if (InputLen() <= 0 || InputLen() >= m_input.size())
        return std::exchange(m_input, {});
    QByteArray taken = m_input.left(InputLen());
    m_input.remove(0, InputLen());
    return taken;
}

// Past the receive buffer's size new bytes are lost, as on a serial port's overrun, so
// a server that floods a port nobody reads cannot grow it.
void TcpComm::onReadyRead()
{
    const QByteArray data = decode(m_socket.readAll());
    if (m_open) {
        // With a size of 1024 and 1000 bytes held, 24 more fit. A size below 1 counts as 1, and
        // one lowered beneath what is held leaves no room.
        const qsizetype room = std::max<qsizetype>(0, std::max(InBufferSize(), 1) - m_input.size());
        m_input += data.left(room);
    }
    wake();
    if (PortOpen() && RThreshold() > 0 && m_input.size() >= RThreshold())
        raise(ReceiveEvent);
}

void TcpComm::onDisconnected()
{
    wake();
    if (m_open)
        loseLater();
}

bool TcpComm::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_waits.append(&loop);
    // A port closed meanwhile, or an application that quits (its loops then return at
    // once with -1), ends the wait.
    const bool wasOpen = m_open;
    while (!done() && clock.elapsed() < ms) {
        // A wake may be meant for another wait, so only the remaining time is set: woken after 200
        // of 1000 ms, it waits 800 more.
        limit.start(int(ms - clock.elapsed()));
        // A wait begun before the port is open, as for the connection, must not end just because
        // PortOpen() is false.
        if (loop.exec() < 0 || (wasOpen && !PortOpen()))
            break;
    }
    m_waits.removeOne(&loop);
    return done();
}

void TcpComm::wake()
{
    for (QEventLoop *wait : std::as_const(m_waits))
        wait->quit();
}

// Closed once, after the socket's signal has returned, and reported as a lost port.
void TcpComm::loseLater()
{
    if (m_losing)
        return;
    m_losing = true;
    wake();
    QMetaObject::invokeMethod(this, &TcpComm::closeLostPort, Qt::QueuedConnection);
}

void TcpComm::closeLostPort()
{
    // Reset even if the port was closed meanwhile, or PortOpen() would stay false after the next
    // opening.
    m_losing = false;
    if (!m_open)
        return;
    m_open = false;
    m_socket.abort();
    m_input.clear();
    emit PortLost();
}
