/*
 * Gives each client that the listener passes on a DelayedLink of its own, whose parent is the
 * owner passed with it.
 */
#include "DelayProxy.h"

#include "DelayedLink.h"

DelayProxy::DelayProxy(const QHostAddress &target, quint16 targetPort, int oneWayMs)
    : m_listener([target, targetPort, oneWayMs](QTcpSocket *client, QObject *owner) {
        new DelayedLink(client, target, targetPort, oneWayMs, owner);
    })
{
}

QString DelayProxy::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_listener.port());
}
