#include "KeptSpeedServer.h"

#include "TelnetCodec.h"

#include <QTcpServer>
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
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this, baud] {
            auto *server = new QTcpServer(m_context);
            QObject::connect(server, &QTcpServer::newConnection, server, [server, baud] {
                while (QTcpSocket *client = server->nextPendingConnection())
                    serve(client, baud);
            });
            if (server->listen(QHostAddress::LocalHost))
                m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

KeptSpeedServer::~KeptSpeedServer()
{
    const auto remove = [this] { delete m_context; };
    QMetaObject::invokeMethod(m_context, remove, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString KeptSpeedServer::url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
}
