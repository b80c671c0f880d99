#pragma once

#include <QString>

// A loopback TCP port that refuses every connection, this process's own while it lives:
// bound but never listening, so the kernel answers a connection with a reset, and no
// other socket can bind it. A port merely found free (a server opened and closed again)
// may be given to another test or another copy of the suite before the connection that
// should be refused, which then reaches that one's server; and a fixed low port such as
// 1 is free only until some program run as root listens on it.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    bool isReady() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT".
    QString hostAndPort() const;

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
