#pragma once

#include <QHostAddress>
#include <QTcpSocket>

// A loopback listener whose backlog one connection already fills: the kernel drops
// the handshake of any further connection, which then neither comes nor fails.
class FullListener
{
public:
    // On a free port unless one is given: two of them at one port, on two loopback
    // addresses, are a host name none of whose addresses answers.
    explicit FullListener(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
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
