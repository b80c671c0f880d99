#pragma once

#include <QHostAddress>
#include <QThread>

class QObject;

// A slow link for tests: a relay on loopback that passes every chunk to a target after
// a fixed delay in each direction, in order, and a close after the data before it. It
// runs in a thread of its own, so a test may block waiting for a process meanwhile. To a
// target that refuses, it is a server that closes each connection at once.
class DelayProxy
{
public:
    DelayProxy(const QHostAddress &target, quint16 targetPort, int oneWayMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    bool isReady() const { return m_port != 0; }
    // 127.0.0.1:PORT, where the relay listens.
    QString hostAndPort() const;

private:
    QThread m_thread;
    // Lives in m_thread with the listener and the links, and ends there.
    QObject *m_context = nullptr;
    quint16 m_port = 0;
};
