#pragma once

#include <QThread>

class QObject;

// An RFC 2217 server on loopback that takes the COM-PORT option and answers every
// SET-BAUDRATE with its own speed, as a server whose port cannot change speed does; the
// device behind it never answers. It runs in a thread of its own, like DelayProxy.
class KeptSpeedServer
{
public:
    explicit KeptSpeedServer(quint32 baud);
    ~KeptSpeedServer();
    KeptSpeedServer(const KeptSpeedServer &) = delete;
    KeptSpeedServer &operator=(const KeptSpeedServer &) = delete;

    bool isReady() const { return m_port != 0; }
    // rfc2217://127.0.0.1:PORT.
    QString url() const;

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
};
