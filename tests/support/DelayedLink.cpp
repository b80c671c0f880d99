/*
 * Relays between two sockets through one queue for each direction. take() stamps what arrives with
 * its due time, schedule() sets the direction's timer for the head of the queue, and deliver()
 * writes what is due and schedules the rest. A close passes through the same queue, so it cannot
 * overtake data.
 */
#include "DelayedLink.h"

#include <QTcpSocket>

#include <algorithm>

DelayedLink::DelayedLink(
    QTcpSocket *client, const QHostAddress &target, quint16 targetPort, int oneWayMs, QObject *parent)
    : QObject(parent)
    , m_upstream(new QTcpSocket(this))
    , m_delayMs(oneWayMs)
{
    m_clock.start();
    // The link becomes the client's parent, so both sockets are deleted with it.
    client->setParent(this);
    m_out.from = client;
    m_out.to = m_upstream;
    m_back.from = m_upstream;
    m_back.to = client;
    for (Direction *direction : {&m_out, &m_back}) {
        direction->timer.setSingleShot(true);
        direction->timer.setTimerType(Qt::PreciseTimer);
        connect(&direction->timer, &QTimer::timeout, this, [this, direction] { deliver(*direction); });
        connect(direction->from, &QTcpSocket::readyRead, this,
            [this, direction] { take(*direction, direction->from->readAll()); });
        connect(direction->from, &QTcpSocket::disconnected, this, [this, direction] { take(*direction, {}); });
    }
    // A target that cannot be reached is a server that takes the connection and closes it.
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
        // If disconnected fires as well, take() drops the second close.
        if (m_upstream->state() != QAbstractSocket::ConnectedState)
            take(m_back, {});
    });
    // What the client sent before the target answered waits for it.
    connect(m_upstream, &QTcpSocket::connected, this, [this] { deliver(m_out); });
    m_upstream->connectToHost(target, targetPort);
}

void DelayedLink::take(Direction &direction, const QByteArray &chunk)
{
    // Null means the close and is queued; an empty chunk that is not null carries nothing. After a
    // close the direction takes no more.
    if (direction.closed || (!chunk.isNull() && chunk.isEmpty()))
        return;
    direction.closed = chunk.isNull();
    // With a delay of 50, a chunk taken at 120 is due at 170. The delay is constant, so the queue
    // stays sorted by due time and only its head needs checking.
    direction.pending.enqueue({m_clock.elapsed() + m_delayMs, chunk});
    schedule(direction);
}

void DelayedLink::deliver(Direction &direction)
{
    while (!direction.pending.isEmpty() && direction.pending.head().first <= m_clock.elapsed()
        && direction.to->state() == QAbstractSocket::ConnectedState) {
        const QByteArray chunk = direction.pending.dequeue().second;
        if (chunk.isNull())
            direction.to->disconnectFromHost();
        else
            direction.to->write(chunk);
    }
    schedule(direction);
}

void DelayedLink::schedule(Direction &direction)
{
    // Toward a target not yet connected, its connection starts the delivery.
    if (direction.pending.isEmpty() || direction.timer.isActive()
        || direction.to->state() != QAbstractSocket::ConnectedState)
        return;
    // A chunk that fell due while the target was still connecting gives a negative difference,
    // raised to 0.
    direction.timer.start(int(std::max<qint64>(0, direction.pending.head().first - m_clock.elapsed())));
}
