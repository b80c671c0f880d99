#pragma once

#include <QThread>

#include <functional>

class QObject;
class QTcpSocket;

// A TCP listener on loopback in a thread of its own, so a test may block waiting for a
// process meanwhile; each client is handed to the given function there, with the object
// that owns what it makes. Everything it made ends with it, in that thread.
class ThreadedListener
{
public:
    using Serve = std::function<void(QTcpSocket *client, QObject *owner)>;
    explicit ThreadedListener(Serve serve);
    ~ThreadedListener();
    ThreadedListener(const ThreadedListener &) = delete;
    ThreadedListener &operator=(const ThreadedListener &) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
};
