#pragma once

#include "ThreadedListener.h"

#include <QHostAddress>

// A slow link for tests: a relay on loopback that passes every chunk to a target after
// a fixed delay in each direction, in order, and a close after the data before it. It
// runs in a thread of its own, so a test may block waiting for a process meanwhile. To a
// target that refuses, it is a server that closes each connection at once.
class DelayProxy
{
public:
    DelayProxy(const QHostAddress &target, quint16 targetPort, int oneWayMs);

    bool isReady() const { return m_listener.port() != 0; }
    // 127.0.0.1:PORT, where the relay listens.
    QString hostAndPort() const;

private:
    ThreadedListener m_listener;
};
