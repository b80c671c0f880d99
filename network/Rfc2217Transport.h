#pragma once

#include "TcpTransport.h"
#include "TelnetCodec.h"

#include <bitset>

// The transport over Telnet with the COM-PORT-OPTION (rfc2217://HOST:PORT): the
// line settings go to the server at opening and at each change, and discarding input
// also purges what the server holds.
class Rfc2217Transport : public TcpTransport
{
    Q_OBJECT

public:
    // Some servers never answer what they cannot do; each answer is awaited this long
    // once, and not again from a server that let it pass.
    static constexpr int AnswerLimitMs = 500;

    using TcpTransport::TcpTransport;

    bool settingsFixed() const override { return !m_comPort; }
    qint32 keptBaud() const override { return m_keptBaud; }

protected:
    Failure startSession() override;
    QByteArray encode(const QByteArray &data) override { return TelnetCodec::escape(data); }
    QByteArray decode(const QByteArray &bytes) override;
    void applyLineSettings() override;
    void purge() override;

private:
    // Sends COM-PORT-OPTION requests and waits for the answers to those awaited.
    void request(const QByteArray &bytes, std::initializer_list<quint8> commands);

    TelnetCodec::Decoder m_decoder;
    TelnetCodec::Negotiation m_negotiation;
    bool m_decided = false;
    bool m_comPort = false;
    qint32 m_keptBaud = 0;
    std::bitset<TelnetCodec::PurgeData + 1> m_awaited;
    std::bitset<TelnetCodec::PurgeData + 1> m_unanswered;
};
