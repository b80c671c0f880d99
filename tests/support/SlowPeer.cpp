/*
 * Plays a TCP server on loopback that takes one client and treats it as m_behaviour says: when it
 * greets, chatters, begins to read, and closes. The constructor binds the port and starts a thread
 * in serve(), which accepts the client and then works in short ticks until m_stop is set. What it
 * has received and how the client ended pass to the test's thread under m_mutex. The clientHolds
 * methods look at the other end of the connection instead, through the kernel's socket table, and
 * need the client port that serve() records on accepting.
 */
#include "SlowPeer.h"

#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int TickMs = 2;
constexpr qsizetype ChunkSize = 65536;
}

SlowPeer::SlowPeer(const Behaviour &behaviour)
    : m_behaviour(behaviour)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    // The port is known before the thread starts; if any step above fails, no thread runs and the
    // destructor has none to join.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SlowPeer::~SlowPeer()
{
    // The flag must be set before the join, or serve() would never return. The listener is closed
    // only afterwards, because the thread polls it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray SlowPeer::heard() const
{
    const std::lock_guard lock(m_mutex);
    return m_heard;
}

SlowPeer::End SlowPeer::end() const
{
    const std::lock_guard lock(m_mutex);
    return m_end;
}

void SlowPeer::serve()
{
    pollfd waiting{m_listener, POLLIN, 0};
    // The short timeout lets the thread notice m_stop even when no client ever connects.
    while (!m_stop && ::poll(&waiting, 1, 10) <= 0) { }
    if (m_stop)
        return;
    sockaddr_in client{};
    socklen_t length = sizeof client;
    // Non-blocking, so that recv reports EAGAIN when nothing is there instead of stalling the loop
    // and its timed sends.
    const int connection = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&client), &length, SOCK_NONBLOCK);
    if (connection < 0)
        return;
    m_clientPort = ntohs(client.sin_port);
    QElapsedTimer clock;
    clock.start();
    // A send reports the reset, and takes it off the socket's pending error.
    bool reset = false;
    const auto send = [connection, &reset](const QByteArray &bytes) {
        // MSG_NOSIGNAL keeps a send to a client that has gone from raising SIGPIPE, which by
        // default would end the whole test process.
        if (::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) < 0
            && (errno == EPIPE || errno == ECONNRESET))
            reset = true;
    };
    // A negative delay means the greeting goes out on connection; otherwise the first bytes read
    // set its time.
    if (m_behaviour.answerDelayMs < 0)
        send(m_behaviour.greeting);
    qint64 answerAt = -1;
    qint64 nextChatter = 0;
    bool ended = false;
    bool open = true;
    while (!m_stop) {
        const qint64 now = clock.elapsed();
        if (!m_behaviour.chatter.isEmpty() && !ended && now >= nextChatter) {
            send(m_behaviour.chatter);
            nextChatter = now + ChatterMs;
        }
        if (answerAt >= 0 && now >= answerAt) {
            send(m_behaviour.greeting);
            answerAt = -1;
        }
        // Once it reads, it reads all there is.
        QByteArray chunk(ChunkSize, Qt::Uninitialized);
        // Until quietMs has passed nothing is read, so the client's bytes pile up in the kernel's
        // buffers. Starting n at 1 only lets the first pass in.
        for (ssize_t n = 1; open && !ended && now >= m_behaviour.quietMs && n > 0;) {
            n = ::recv(connection, chunk.data(), size_t(chunk.size()), 0);
            const int error = n < 0 ? errno : 0;
            const std::lock_guard lock(m_mutex);
            if (n > 0) {
                // The delay counts from when the bytes are read, not from when they arrived: with
                // a delay of 50, bytes read at 120 ms are answered on the first tick from 170 ms
                // on.
                if (m_heard.isEmpty() && m_behaviour.answerDelayMs >= 0)
                    answerAt = now + m_behaviour.answerDelayMs;
                m_heard.append(chunk.constData(), n);
            } else if (n == 0 || error != EAGAIN) {
                // A reset right behind the client's end still reads as the end first;
                // the socket's pending error tells of it.
                int pending = error;
                socklen_t size = sizeof pending;
                if (n == 0)
                    ::getsockopt(connection, SOL_SOCKET, SO_ERROR, &pending, &size);
                m_end = pending == 0 && !reset ? End::Orderly : End::Reset;
                ended = true;
            }
        }
        // When holds is set, this side stays open after the client's end, until the peer is
        // stopped.
        if (ended && open && !m_behaviour.holds) {
            ::close(connection);
            open = false;
        }
        ::poll(nullptr, 0, TickMs);
    }
    if (open)
        ::close(connection);
}

// The kernel's table of TCP sockets: the connection from the client's port to ours,
// with its queues (tx_queue:rx_queue, the latter what its program has not read) and the
// inode of the socket that owns it (0 once no program does).
QList<QByteArray> SlowPeer::clientRow() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (m_clientPort == 0 || !table.open(QIODevice::ReadOnly))
        return {};
    const auto address = [](quint16 port) {
        return QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    };
    for (const QByteArray &row : table.readAll().split('\n')) {
        QList<QByteArray> fields = row.simplified().split(' ');
        // A loopback connection has a row for each end; the client's port as the local address
        // picks the client's own.
        if (fields.size() > 9 && fields.at(1) == address(quint16(m_clientPort.load()))
            && fields.at(2) == address(m_port))
            return fields;
    }
    return {};
}

bool SlowPeer::clientHoldsConnection() const
{
    const QList<QByteArray> row = clientRow();
    return !row.isEmpty() && row.at(9) != "0";
}

bool SlowPeer::clientHoldsUnread(int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    const auto unread = [this] {
        const QList<QByteArray> row = clientRow();
        // A queue field of 00000000:0000001A means 26 bytes the client has not read.
        return !row.isEmpty() && row.at(4).split(':').value(1).toLongLong(nullptr, 16) > 0;
    };
    while (!unread()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        ::poll(nullptr, 0, TickMs);
    }
    return true;
}
