#pragma once

#include "Transport.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <algorithm>
#include <functional>

class QEventLoop;

// The transport over a raw TCP connection to a serial server (tcp://HOST:PORT): the
// bytes go through unchanged and the server's own line settings apply.
class TcpTransport : public Transport
{
    Q_OBJECT

public:
    // Until a caller sets its own: a serial port driver's buffer of the kind.
    static constexpr qint64 DefaultReadBufferSize = 1024;
    // How long a close waits, besides the link's round trip, for the server to end its
    // side once it has read all we sent; past it the connection is dropped.
    static constexpr int CloseLimitMs = 500;

    explicit TcpTransport(QObject *parent = nullptr);

    // Delivers what was written before the connection goes: our side is shut once all of
    // it is with TCP, and what the server still sends is read until it ends its side, the
    // events handled meanwhile, within CloseLimitMs and the link's round trip.
    void close() override;
    bool isOpen() const override { return m_open && !m_losing; }
    bool settingsFixed() const override { return true; }
    int linkDelayMs() const override { return m_linkDelayMs; }
    void setReadBufferSize(qint64 size) override { m_readBufferSize = size; }
    void write(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    qint64 bytesAvailable() const override { return m_input.size(); }
    QByteArray read(qint64 maxSize) override;
    void discardInput() override;
    // What TCP has taken cannot be called back; nothing waits in a buffer of ours.
    void discardOutput() override { }

protected:
    Failure openLine(const QString &device) override;
    // After the connection stands: what failed if the session cannot start.
    virtual Failure startSession() { return {}; }
    // What goes on the connection for these data bytes, and the data in what came.
    virtual QByteArray encode(const QByteArray &data) { return data; }
    virtual QByteArray decode(const QByteArray &bytes) { return bytes; }
    // Asks the far end to drop what it holds for us; the local buffer is already empty.
    virtual void purge() { }
    void send(const QByteArray &bytes);
    void dropInput() { m_input.clear(); }
    // A round trip measured during the session's start, if longer than the connection's.
    void noteRoundTrip(qint64 ms) { m_linkDelayMs = std::max(m_linkDelayMs, int(ms)); }
    // Handles events until done() holds, the port closes or ms pass; returns done().
    bool waitFor(const std::function<bool()> &done, int ms);

private:
    void onReadyRead();
    void onDisconnected();
    // Sends the end of our data once Qt has handed all of it to TCP.
    void endSendingWhenWritten();
    // Waits for the server's end within the close's limit, then drops the connection.
    void finishClosing();
    void wake();
    // The host's addresses in the order the resolver gives them, within the limit.
    QList<QHostAddress> addressesOf(const QString &host, int limitMs, Failure *failure);
    Failure connectTo(const QHostAddress &address, quint16 port, int limitMs);
    Failure connectFailure(bool timedOut) const;
    void loseLater();
    void closeLostPort();

    QTcpSocket m_socket;
    QByteArray m_input;
    qint64 m_readBufferSize = DefaultReadBufferSize;
    QList<QEventLoop *> m_waits;
    QDeadlineTimer m_closeDeadline;
    int m_linkDelayMs = 0;
    bool m_open = false;
    bool m_losing = false;
    bool m_closing = false;
};
