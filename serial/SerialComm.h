/*
 * Losing the port takes two steps: a failed read or write, a resource error or the hang-up watch
 * marks it lost, then a queued call closes it and emits PortLost.
 */
#pragma once

#include "HangupWatch.h"
#include "SerialControl.h"
#include "SerialExport.h"

#include <QSerialPort>

// The serial control over QSerialPort, with port numbers mapped to devices by PortMap.
class SERIAL_EXPORT SerialComm : public SerialControl
{
    Q_OBJECT

public:
    explicit SerialComm(QObject *parent = nullptr);

    int InBufferCount() const override;
    void setInBufferCount(int count) override;
    int OutBufferCount() const override;
    void setOutBufferCount(int count) override;
    bool PortOpen() const override;
    void setPortOpen(bool open) override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;

protected:
    void applySettings() override;

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void noteOpenFailure();
    void loseLater();
    void closeLostPort();

    QSerialPort m_port;
    HangupWatch m_hangup;
    // Set from the first sign of loss until closeLostPort() runs; PortOpen() is false meanwhile,
    // though m_port is still open.
    bool m_losing = false;
};
