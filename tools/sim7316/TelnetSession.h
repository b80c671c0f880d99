#pragma once

#include "TelnetCodec.h"

#include <QByteArray>
#include <QStringList>

// The server's side of a Telnet / COM-PORT-OPTION session, as a serial server plays it:
// data for the device out of the client's bytes, answers to its requests, and the line
// settings it asked for.
class TelnetSession
{
public:
    // What a serial server's port is set to before the client asks for anything.
    static constexpr quint32 DefaultBaud = 9600;

    struct Fed
    {
        QByteArray data;
        QByteArray answer;
        QStringList notes;
    };
    Fed feed(const QByteArray &bytes);
    quint32 baud() const { return m_baud; }

private:
    QByteArray comPort(quint8 command, const QByteArray &value, QStringList *notes);

    TelnetCodec::Decoder m_decoder;
    TelnetCodec::Negotiation m_negotiation = TelnetCodec::serverNegotiation();
    quint32 m_baud = DefaultBaud;
    // SET-DATASIZE, SET-PARITY, SET-STOPSIZE: 8, NONE, 1.
    char m_values[3] = {8, TelnetCodec::ParityNone, TelnetCodec::StopOne};
};
