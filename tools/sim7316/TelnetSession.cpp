/*
 * Splits a client's Telnet stream into data for the device and protocol events, and collects the
 * answers to those events in the order they came. Decoder, negotiation and line settings live as
 * long as the session, so a new connection needs a new object.
 */
#include "TelnetSession.h"

TelnetSession::Fed TelnetSession::feed(const QByteArray &bytes)
{
    // The decoder state is kept between calls, so a command cut in two by the network is completed
    // by the next chunk.
    const TelnetCodec::Decoded decoded = TelnetCodec::decode(m_decoder, bytes);
    Fed fed{decoded.data, {}, {}};
    for (const TelnetCodec::Event &event : decoded.events) {
        fed.answer += TelnetCodec::answer(m_negotiation, event);
        if (TelnetCodec::isComPort(event) && m_negotiation.remote.test(TelnetCodec::ComPortOption))
            fed.answer += comPort(TelnetCodec::comPortCommand(event), TelnetCodec::comPortValue(event), &fed.notes);
    }
    return fed;
}

// A request with the value 0 asks for the current one; the answer always tells it.
QByteArray TelnetSession::comPort(quint8 command, const QByteArray &value, QStringList *notes)
{
    const auto answer = quint8(command + TelnetCodec::ServerOffset);
    switch (command) {
    case TelnetCodec::SetBaudrate:
        // With 9600 held, a request for 19200 stores and answers 19200, while a request for 0
        // changes nothing and answers 9600.
        if (const quint32 baud = TelnetCodec::baudrateOf(value)) {
            m_baud = baud;
            *notes << QStringLiteral("SET-BAUDRATE %1").arg(baud);
        }
        return TelnetCodec::setBaudrate(m_baud, TelnetCodec::ServerOffset);
    case TelnetCodec::SetDatasize:
    case TelnetCodec::SetParity:
    case TelnetCodec::SetStopsize: {
        // The three commands have consecutive numbers, so the distance from the first is the
        // index, 0 to 2, into m_values.
        char &held = m_values[command - TelnetCodec::SetDatasize];
        if (value.size() == 1 && value.at(0) != 0)
            held = value.at(0);
        return TelnetCodec::comPort(answer, QByteArray(1, held));
    }
    case TelnetCodec::Signature: return value.isEmpty() ? TelnetCodec::comPort(answer, "sim7316") : QByteArray();
    case TelnetCodec::PurgeData:
        *notes << QStringLiteral("PURGE-DATA %1").arg(value.isEmpty() ? 0 : int(value.at(0)));
        break;
    default:
        // Codes from the offset upwards are the server's own answers and get none, while other
        // commands are acknowledged with their value unchanged.
        if (command >= TelnetCodec::ServerOffset)
            return {};
        break;
    }
    return TelnetCodec::comPort(answer, value);
}
