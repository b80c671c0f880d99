#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A loopback of its own whose every packet, the TCP handshake's included, is held back a
// fixed time, as netem's delay holds it, for kernels without netem: the calling thread
// moves into a new network namespace (so do the programs it starts), where iptables
// hands each packet leaving through lo to a queue that a thread here lets through
// oneWayMs later, in order. Root only; error() says why it could not be made. The thread
// goes back to its own namespace at the end, and the new one goes with its last process.
class DelayedLoopback
{
public:
    explicit DelayedLoopback(int oneWayMs);
    ~DelayedLoopback();
    DelayedLoopback(const DelayedLoopback &) = delete;
    DelayedLoopback &operator=(const DelayedLoopback &) = delete;

    // Empty once the delay is in place.
    QString error() const { return m_error; }

private:
    bool enter();
    bool bringUpLoopback();
    bool bindQueue();
    void pass();

    int m_delayMs;
    QString m_error;
    // The namespace the thread came from, to go back to.
    int m_home = -1;
    int m_queue = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
