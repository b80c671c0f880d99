#pragma once

#include "ThreadedListener.h"

#include <QString>

// An RFC 2217 server on loopback that takes the COM-PORT option and answers every
// SET-BAUDRATE with its own speed, as a server whose port cannot change speed does; the
// device behind it never answers. It runs in a thread of its own, like DelayProxy.
class KeptSpeedServer
{
public:
    explicit KeptSpeedServer(quint32 baud);

    bool isReady() const { return m_listener.port() != 0; }
    // rfc2217://127.0.0.1:PORT.
    QString url() const;

private:
    ThreadedListener m_listener;
};
