#include "Rfc2217Transport.h"

#include <QElapsedTimer>

namespace {
TelnetCodec::Parity parityOf(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None: return TelnetCodec::ParityNone;
    case LineSettings::Parity::Odd: return TelnetCodec::ParityOdd;
    case LineSettings::Parity::Even: return TelnetCodec::ParityEven;
    case LineSettings::Parity::Mark: return TelnetCodec::ParityMark;
    case LineSettings::Parity::Space: return TelnetCodec::ParitySpace;
    }
    return TelnetCodec::ParityNone;
}

TelnetCodec::Stopsize stopsizeOf(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::One: return TelnetCodec::StopOne;
    case LineSettings::StopBits::OneAndHalf: return TelnetCodec::StopOneAndHalf;
    case LineSettings::StopBits::Two: return TelnetCodec::StopTwo;
    }
    return TelnetCodec::StopOne;
}
}

// A server that refuses the COM-PORT-OPTION is still a Telnet server: its line settings
// are then fixed, as over raw TCP.
Transport::Failure Rfc2217Transport::startSession()
{
    m_decoder = {};
    m_negotiation = TelnetCodec::clientNegotiation();
    m_decided = false;
    m_comPort = false;
    m_awaited.reset();
    m_unanswered.reset();
    QElapsedTimer clock;
    clock.start();
    send(TelnetCodec::start(m_negotiation, {TelnetCodec::ComPortOption, TelnetCodec::Binary}, {TelnetCodec::Binary}));
    // The server's answer to the first request is the link's round trip, more truly than
    // the handshake, which a relay on the way may have answered for the server.
    if (waitFor([this] { return m_decided; }, AnswerLimitMs + linkDelayMs()))
        noteRoundTrip(clock.elapsed());
    applyLineSettings();
    return {};
}

void Rfc2217Transport::applyLineSettings()
{
    if (!m_comPort)
        return;
    const LineSettings settings = lineSettings();
    m_keptBaud = 0;
    request(TelnetCodec::lineSettings(quint32(settings.baud), quint8(settings.dataBits), parityOf(settings.parity),
                stopsizeOf(settings.stopBits)),
        {TelnetCodec::SetBaudrate, TelnetCodec::SetDatasize, TelnetCodec::SetParity, TelnetCodec::SetStopsize});
}

// Whatever the server sent before its purge answer was on its way already: it is
// dropped too, so that nothing from before the request passes for its reply.
void Rfc2217Transport::purge()
{
    if (!m_comPort)
        return;
    request(TelnetCodec::comPort(TelnetCodec::PurgeData, QByteArray(1, char(TelnetCodec::PurgeReceiveBuffer))),
        {TelnetCodec::PurgeData});
}

void Rfc2217Transport::request(const QByteArray &bytes, std::initializer_list<quint8> commands)
{
    for (const quint8 command : commands) {
        if (!m_unanswered.test(command))
            m_awaited.set(command);
    }
    send(bytes);
    if (!waitFor([this] { return m_awaited.none(); }, AnswerLimitMs + linkDelayMs()))
        m_unanswered |= m_awaited;
    m_awaited.reset();
}

QByteArray Rfc2217Transport::decode(const QByteArray &bytes)
{
    TelnetCodec::Decoded decoded = TelnetCodec::decode(m_decoder, bytes);
    qsizetype from = 0;
    for (const TelnetCodec::Event &event : std::as_const(decoded.events)) {
        send(TelnetCodec::answer(m_negotiation, event));
        if (event.option == TelnetCodec::ComPortOption
            && (event.command == TelnetCodec::DO || event.command == TelnetCodec::DONT)) {
            m_decided = true;
            m_comPort = m_negotiation.local.test(TelnetCodec::ComPortOption);
        }
        if (!TelnetCodec::isComPort(event) || TelnetCodec::comPortCommand(event) < TelnetCodec::ServerOffset)
            continue;
        const int command = TelnetCodec::comPortCommand(event) - TelnetCodec::ServerOffset;
        if (command < int(m_awaited.size()))
            m_awaited.reset(size_t(command));
        if (command == TelnetCodec::SetBaudrate) {
            const auto baud = qint32(TelnetCodec::baudrateOf(TelnetCodec::comPortValue(event)));
            m_keptBaud = baud != 0 && baud != lineSettings().baud ? baud : 0;
        }
        if (command == TelnetCodec::PurgeData) {
            dropInput();
            from = event.at;
        }
    }
    return decoded.data.mid(from);
}
