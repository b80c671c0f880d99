#pragma once

#include "Transport.h"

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

    explicit TcpTransport(QObject *parent = nullptr);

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
    int m_linkDelayMs = 0;
    bool m_open = false;
    bool m_losing = false;
};
