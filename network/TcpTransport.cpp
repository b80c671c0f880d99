#include "TcpTransport.h"

#include "PortUrl.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {
// Qt closes a socket only whole; the end of our data alone is the system's shutdown.
void shutDownSending(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}
}

TcpTransport::TcpTransport(QObject *parent)
    : Transport(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpTransport::onReadyRead);
    connect(&m_socket, &QTcpSocket::connected, this, &TcpTransport::wake);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &TcpTransport::endSendingWhenWritten);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        wake();
        if (m_open && m_socket.state() != QAbstractSocket::ConnectedState)
            loseLater();
    });
}

void TcpTransport::discardInput()
{
    if (!isOpen())
        return;
    dropInput();
    purge();
}

qint64 TcpTransport::bytesToWrite() const
{
    return isOpen() ? m_socket.bytesToWrite() : 0;
}

// Qt's abort() sends the end of our data and closes the socket at once: with the server's
// bytes unread, the system answers that close with a reset right behind the end, and a
// server's stack may then drop what it has received and not yet read (RFC 793 has it
// flush its queues; Linux keeps them, Windows and small embedded stacks do not), so a
// Set pressed just before the close would be lost. So the close is graceful: our side is
// shut after the last byte, and the server's bytes are read until it ends its own.
void TcpTransport::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_input.clear();
    m_closing = true;
    m_closeDeadline = QDeadlineTimer(CloseLimitMs + m_linkDelayMs);
    wake();
    m_socket.flush();
    endSendingWhenWritten();
    finishClosing();
}

void TcpTransport::endSendingWhenWritten()
{
    if (m_closing && m_socket.bytesToWrite() == 0 && m_socket.state() == QAbstractSocket::ConnectedState)
        shutDownSending(m_socket.socketDescriptor());
}

// An opening that comes within the wait (its events are handled) finishes the close
// first; the close's own wait then finds it done. Nested waits return innermost first.
void TcpTransport::finishClosing()
{
    waitFor([this] { return !m_closing || m_socket.state() == QAbstractSocket::UnconnectedState; },
        int(m_closeDeadline.remainingTime()));
    if (!m_closing)
        return;
    m_closing = false;
    m_socket.abort();
}

// The connection is waited for with the events handled, so a window keeps painting;
// it is given up after PortUrl::ConnectLimitMs. A name with several addresses gets
// them tried in turn, each with its share of what is left of the limit: an address
// that drops the handshake would otherwise use it all up (Qt's own turn waits 30 s).
Transport::Failure TcpTransport::openLine(const QString &device)
{
    if (m_closing)
        finishClosing();
    if (m_open)
        return {};
    const auto url = PortUrl::parse(device);
    if (!url)
        return {OpenFailure::BadAddress, device};
    m_input.clear();
    m_socket.abort();
    m_linkDelayMs = 0;
    QElapsedTimer clock;
    clock.start();
    Failure failure;
    const QList<QHostAddress> addresses = addressesOf(url->host, PortUrl::ConnectLimitMs, &failure);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const qint64 left = PortUrl::ConnectLimitMs - clock.elapsed();
        failure = connectTo(addresses[i], url->port, int(left / (addresses.size() - i)));
        if (!failure)
            break;
    }
    if (failure)
        return failure;
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_open = true;
    failure = startSession();
    if (!failure && m_socket.state() != QAbstractSocket::ConnectedState)
        failure
            = {m_socket.error() == QAbstractSocket::RemoteHostClosedError ? OpenFailure::Closed : OpenFailure::Other,
                m_socket.errorString()};
    if (failure) {
        m_open = false;
        m_socket.abort();
    }
    return failure;
}

QList<QHostAddress> TcpTransport::addressesOf(const QString &host, int limitMs, Failure *failure)
{
    if (const QHostAddress literal(host); !literal.isNull())
        return {literal};
    // An answer that comes after the limit, once the abort came too late for it, lands
    // in what the lookup holds itself, not in this call's long-gone frame.
    const auto info = std::make_shared<std::optional<QHostInfo>>();
    const int id = QHostInfo::lookupHost(host, this, [this, info](const QHostInfo &found) {
        *info = found;
        wake();
    });
    waitFor([&info] { return info->has_value(); }, limitMs);
    const std::optional<QHostInfo> &answer = *info;
    if (!answer) {
        QHostInfo::abortHostLookup(id);
        *failure = {OpenFailure::TimedOut, tr("Host lookup timed out")};
        return {};
    }
    if (answer->error() != QHostInfo::NoError || answer->addresses().isEmpty()) {
        *failure = {OpenFailure::UnknownHost, answer->errorString()};
        return {};
    }
    return answer->addresses();
}

// The time the handshake took is the link's first measure of its round trip.
Transport::Failure TcpTransport::connectTo(const QHostAddress &address, quint16 port, int limitMs)
{
    m_socket.abort();
    QElapsedTimer clock;
    clock.start();
    m_socket.connectToHost(address, port);
    const bool ended = waitFor(
        [this] {
            return m_socket.state() == QAbstractSocket::ConnectedState
                || m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        limitMs);
    if (ended && m_socket.state() == QAbstractSocket::ConnectedState) {
        m_linkDelayMs = int(clock.elapsed());
        return {};
    }
    Failure failure = connectFailure(!ended);
    m_socket.abort();
    return failure;
}

Transport::Failure TcpTransport::connectFailure(bool timedOut) const
{
    const QString text = m_socket.errorString();
    if (timedOut)
        return {OpenFailure::TimedOut, text};
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return {OpenFailure::Refused, text};
    case QAbstractSocket::HostNotFoundError: return {OpenFailure::UnknownHost, text};
    case QAbstractSocket::NetworkError: return {OpenFailure::Unreachable, text};
    case QAbstractSocket::SocketTimeoutError: return {OpenFailure::TimedOut, text};
    default: return {OpenFailure::Other, text};
    }
}

void TcpTransport::write(const QByteArray &bytes)
{
    if (isOpen() && !bytes.isEmpty())
        send(encode(bytes));
}

// Nothing goes out once the close has begun: after our side is shut a write would fail,
// and Qt drops the connection on a failed write.
void TcpTransport::send(const QByteArray &bytes)
{
    if (m_open && m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.write(bytes);
}

QByteArray TcpTransport::read(qint64 maxSize)
{
    if (!isOpen())
        return {};
    if (maxSize >= m_input.size())
        return std::exchange(m_input, {});
    QByteArray taken = m_input.left(maxSize);
    m_input.remove(0, maxSize);
    return taken;
}

// Past the receive buffer's size new bytes are lost, as on a serial port's overrun, so
// a server that floods a port nobody reads cannot grow it.
void TcpTransport::onReadyRead()
{
    const QByteArray data = decode(m_socket.readAll());
    if (m_open) {
        const qsizetype room = std::max<qsizetype>(0, std::max<qint64>(m_readBufferSize, 1) - m_input.size());
        m_input += data.left(room);
    }
    wake();
    if (isOpen() && !data.isEmpty())
        emit readyRead();
}

// The waits need no waking here: a drop comes with errorOccurred first, which has
// woken them, and our own abort() comes after close() or closeLostPort has.
void TcpTransport::onDisconnected()
{
    if (m_open)
        loseLater();
}

bool TcpTransport::waitFor(const std::function<bool()> &done, int ms)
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
        limit.start(int(ms - clock.elapsed()));
        if (loop.exec() < 0 || (wasOpen && !isOpen()))
            break;
    }
    m_waits.removeOne(&loop);
    return done();
}

void TcpTransport::wake()
{
    for (QEventLoop *wait : std::as_const(m_waits))
        wait->quit();
}

// Closed once, after the socket's signal has returned, and reported as a lost port.
void TcpTransport::loseLater()
{
    if (m_losing)
        return;
    m_losing = true;
    wake();
    QMetaObject::invokeMethod(this, &TcpTransport::closeLostPort, Qt::QueuedConnection);
}

void TcpTransport::closeLostPort()
{
    m_losing = false;
    if (!m_open)
        return;
    m_open = false;
    m_socket.abort();
    m_input.clear();
    emit lost();
}
