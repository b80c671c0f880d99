#include "DelayProxy.h"

#include "DelayedLink.h"

#include <QTcpServer>
#include <QTcpSocket>

DelayProxy::DelayProxy(const QHostAddress &target, quint16 targetPort, int oneWayMs)
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this, target, targetPort, oneWayMs] {
            auto *server = new QTcpServer(m_context);
            QObject::connect(server, &QTcpServer::newConnection, server, [server, target, targetPort, oneWayMs] {
                while (QTcpSocket *client = server->nextPendingConnection())
                    new DelayedLink(client, target, targetPort, oneWayMs, server);
            });
            if (server->listen(QHostAddress::LocalHost))
                m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

DelayProxy::~DelayProxy()
{
    const auto remove = [this] { delete m_context; };
    QMetaObject::invokeMethod(m_context, remove, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString DelayProxy::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
