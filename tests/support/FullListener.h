#pragma once

#include <QTcpSocket>

// A loopback listener whose backlog one connection already fills: the kernel drops
// the handshake of any further connection, which then neither comes nor fails.
class FullListener
{
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
    bool m_ready = false;
};
