#pragma once

#include "HangupWatch.h"
#include "SerialExport.h"
#include "Transport.h"

#include <QSerialPort>

// The transport over a local serial port (QSerialPort): a device path such as
// /dev/ttyUSB0 or COM3.
class SERIAL_EXPORT SerialPortTransport : public Transport
{
    Q_OBJECT

public:
    explicit SerialPortTransport(QObject *parent = nullptr);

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

    QSerialPort m_port;
    HangupWatch m_hangup;
    bool m_losing = false;
};
