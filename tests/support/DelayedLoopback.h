#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A loopback of its own whose every packet, the TCP handshake's included, is held back a
// fixed time, as netem's delay holds it, for kernels without netem: the process moves
// into a new network namespace (when it is not root, inside a user namespace of its own,
// where it is), in which iptables hands each packet leaving through lo to a queue that
// a thread here lets through oneWayMs later, in order. Made while the process has one
// thread only (a user namespace takes that); the programs it starts afterwards share
// the loopback. error() says why it could not be made.
class DelayedLoopback
{
public:
    explicit DelayedLoopback(int oneWayMs);
    // Lets whatever is held go on at once.
    ~DelayedLoopback();
    DelayedLoopback(const DelayedLoopback &) = delete;
    DelayedLoopback &operator=(const DelayedLoopback &) = delete;

    // Empty once the delay is in place.
    QString error() const { return m_error; }

private:
    bool enter();
    bool bringUpLoopback();
    bool bindQueue();
    bool queueLoopback();
    void pass();

    int m_delayMs;
    QString m_error;
    int m_queue = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
