#pragma once

#include "HangupWatch.h"
#include "SerialExport.h"
#include "Transport.h"

#include <QDeadlineTimer>
#include <QSerialPort>

// The transport over a local serial port (QSerialPort): a device path such as
// /dev/ttyUSB0 or COM3.
class SERIAL_EXPORT SerialPortTransport : public Transport
{
    Q_OBJECT

public:
    // What a close waits for the written bytes beyond their time at the line's speed.
    static constexpr int DrainMarginMs = 100;

    explicit SerialPortTransport(QObject *parent = nullptr);

    // Delivers what was written: waits, the events handled, until the bytes are out at
    // the line's speed (and the driver's queue is empty), within DrainMarginMs more; a
    // port lost meanwhile is closed at once.
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    void discardInput() override;
    void discardOutput() override;

protected:
    Failure openLine(const QString &device) override;
    void applyLineSettings() override;

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    Failure openFailure() const;
    void loseLater();
    void closeLostPort();
    void finishClosing();
    // All written has left Qt, the driver's queue and, by the clock, the line.
    bool sent() const;
    qint64 queuedInDriver() const;
    // On the system's monotonic clock, as long-lived as the machine.
    static qint64 nowUs();

    QSerialPort m_port;
    HangupWatch m_hangup;
    // When the last byte written is out at the line's speed, on nowUs()'s clock.
    qint64 m_lineIdleUs = 0;
    QDeadlineTimer m_closeDeadline;
    bool m_losing = false;
    bool m_closing = false;
};
