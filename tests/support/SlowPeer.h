#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>
#include <thread>

// The far end of one connection, played at the socket's own level in a thread of its
// own (Qt's sockets tell a reset from an orderly end no more than they half-close): a
// serial server busy elsewhere that takes its time to read, sends bytes of its own while
// it is slow, and tells how the client ended the connection. It closes its side once it
// has read the client's end, unless told to hold the connection.
class SlowPeer
{
public:
    struct Behaviour
    {
        // Sent as soon as the connection comes, or, with answerDelayMs, that long after
        // the client's first bytes: the answer a round trip is measured by.
        QByteArray greeting;
        int answerDelayMs = -1;
        // Nothing is read for this long after the connection comes.
        int quietMs = 0;
        // Sent every ChatterMs until the client's end has been read.
        QByteArray chatter;
        // Keeps the connection after the client's end: a server that never closes.
        bool holds = false;
    };
    enum class End { None, Orderly, Reset };

    static constexpr int ChatterMs = 10;

    explicit SlowPeer(const Behaviour &behaviour);
    ~SlowPeer();
    SlowPeer(const SlowPeer &) = delete;
    SlowPeer &operator=(const SlowPeer &) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }
    // Blocks, without the event loop, until the client's system holds bytes of ours that
    // the client has not read yet, or timeoutMs pass.
    bool clientHoldsUnread(int timeoutMs) const;
    QByteArray heard() const;
    End end() const;
    // Whether a socket of the client's program still holds the connection (the system
    // keeps one it has let go of for a while, owned by none).
    bool clientHoldsConnection() const;

private:
    void serve();
    // The kernel's row of the client's socket, split into its fields; empty if none.
    QList<QByteArray> clientRow() const;

    Behaviour m_behaviour;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_clientPort{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_heard;
    End m_end = End::None;
    std::thread m_thread;
};
