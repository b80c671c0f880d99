#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// One connection through DelayProxy: what either side sends reaches the other a fixed
// time later, chunk by chunk in the order sent; a side's close follows its data.
class DelayedLink : public QObject
{
    Q_OBJECT

public:
    DelayedLink(QTcpSocket *client, const QHostAddress &target, quint16 targetPort, int oneWayMs, QObject *parent);

private:
    struct Direction
    {
        QTcpSocket *from = nullptr;
        QTcpSocket *to = nullptr;
        // Due times from m_clock; a null chunk stands for the close.
        QQueue<std::pair<qint64, QByteArray>> pending;
        QTimer timer;
        bool closed = false;
    };

    void take(Direction &direction, const QByteArray &chunk);
    void deliver(Direction &direction);
    void schedule(Direction &direction);

    QTcpSocket *m_upstream;
    int m_delayMs;
    QElapsedTimer m_clock;
    Direction m_out;
    Direction m_back;
};
