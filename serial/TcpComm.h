#pragma once

#include "SerialControl.h"

#include <QList>
#include <QTcpSocket>
#include <functional>

class QEventLoop;

// The serial control over a raw TCP connection to a serial server (tcp://HOST:PORT):
// the bytes go through unchanged and the server's own line settings apply.
class TcpComm : public SerialControl
{
    Q_OBJECT

public:
    explicit TcpComm(QObject *parent = nullptr);

    int InBufferCount() const override { return int(m_input.size()); }
    void setInBufferCount(int count) override;
    int OutBufferCount() const override;
    void setOutBufferCount(int count) override;
    bool settingsFixed() const override { return true; }
    bool PortOpen() const override { return m_open && !m_losing; }
    void setPortOpen(bool open) override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;

protected:
    // After the connection stands: false if the session cannot start.
    virtual bool startSession() { return true; }
    // What goes on the connection for these data bytes, and the data in what came.
    virtual QByteArray encode(const QByteArray &data) { return data; }
    virtual QByteArray decode(const QByteArray &bytes) { return bytes; }
    // Asks the far end to drop what it holds for us; the local buffer is already empty.
    virtual void purge() { }
    void send(const QByteArray &bytes);
    void dropInput() { m_input.clear(); }
    // Handles events until done() holds, the port closes or ms pass; returns done().
    bool waitFor(const std::function<bool()> &done, int ms);

private:
    void onReadyRead();
    void onDisconnected();
    void wake();
    void noteConnectFailure(bool timedOut);
    void loseLater();
    void closeLostPort();

    QTcpSocket m_socket;
    QByteArray m_input;
    QList<QEventLoop *> m_waits;
    bool m_open = false;
    bool m_losing = false;
};
