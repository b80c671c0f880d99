#include "FullListener.h"

#include <QHostAddress>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FullListener::FullListener(const QHostAddress &at, quint16 port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(at.toIPv4Address());
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 0) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_filler.connectToHost(at, m_port);
    m_ready = m_filler.waitForConnected(1000);
}

FullListener::~FullListener()
{
    if (m_listener >= 0)
        ::close(m_listener);
}
