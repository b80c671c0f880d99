#include "KeptSpeedServer.h"

#include "TelnetCodec.h"

#include <QTcpSocket>

#include <memory>

namespace {
struct Session
{
    TelnetCodec::Decoder decoder;
    TelnetCodec::Negotiation negotiation = TelnetCodec::serverNegotiation();
};

void serve(QTcpSocket *client, quint32 baud)
{
    auto session = std::make_shared<Session>();
    QObject::connect(client, &QTcpSocket::readyRead, client, [client, baud, session] {
        const TelnetCodec::Decoded decoded = TelnetCodec::decode(session->decoder, client->readAll());
        for (const TelnetCodec::Event &event : decoded.events) {
            client->write(TelnetCodec::answer(session->negotiation, event));
            if (!TelnetCodec::isComPort(event))
                continue;
            const quint8 command = TelnetCodec::comPortCommand(event);
            const quint8 answer = quint8(command + TelnetCodec::ServerOffset);
            client->write(command == TelnetCodec::SetBaudrate
                    ? TelnetCodec::setBaudrate(baud, TelnetCodec::ServerOffset)
                    : TelnetCodec::comPort(answer, TelnetCodec::comPortValue(event)));
        }
    });
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
}
}

KeptSpeedServer::KeptSpeedServer(quint32 baud)
    : m_listener([baud](QTcpSocket *client, QObject *) { serve(client, baud); })
{
}

QString KeptSpeedServer::url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_listener.port());
}
