#pragma once

#include "SerialExport.h"
#include "Transport.h"
#include "Transports.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// What the window relies on from its serial port: a port number, line settings,
// buffers and thresholds, open state, output, input and a notification per event, over
// the transport that the port's device names (a local device, rfc2217:// or tcp://),
// chosen at each opening so that the window never knows which one stands behind it.
//
// The window's names (CommPort, Settings, InBufferCount, RThreshold, PortOpen, Output,
// Input, OnComm…) come from the original tool's serial control and stop here: below
// this class, the transports, the CLI and the simulator speak Transport's Qt words.
// The members are virtual so that the window's tests can stand a recording control in.
class SERIAL_EXPORT SerialControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReceiveEvent = 2;
    using OpenFailure = Transport::OpenFailure;

    explicit SerialControl(QObject *parent = nullptr);
    ~SerialControl() override;

    int CommPort() const { return m_commPort; }
    // Accepted only while the port is closed.
    virtual bool setCommPort(int port);
    QString Settings() const { return m_settings; }
    // Accepted open or closed; an open port takes the new settings at once.
    virtual bool setSettings(const QString &settings);

    int InputLen() const { return m_inputLen; }
    virtual void setInputLen(int length) { m_inputLen = length; }
    int InBufferSize() const { return m_inBufferSize; }
    virtual void setInBufferSize(int size);
    virtual int InBufferCount() const;
    // Writing 0 discards what has been received and not yet taken.
    virtual void setInBufferCount(int count);
    int OutBufferSize() const { return m_outBufferSize; }
    virtual void setOutBufferSize(int size) { m_outBufferSize = size; }
    virtual int OutBufferCount() const;
    virtual void setOutBufferCount(int count);
    int RThreshold() const { return m_rThreshold; }
    virtual void setRThreshold(int threshold) { m_rThreshold = threshold; }
    int SThreshold() const { return m_sThreshold; }
    virtual void setSThreshold(int threshold) { m_sThreshold = threshold; }

    // True where the line settings are the far end's business (a raw TCP serial server):
    // Settings is kept but changes nothing on the line.
    bool settingsFixed() const;

    virtual bool PortOpen() const;
    virtual void setPortOpen(bool open);
    virtual void Output(const QByteArray &bytes);
    virtual QByteArray Input();
    int CommEvent() const { return m_commEvent; }

    QString devicePath() const;
    // The device the port was last opened on: the one a lost port was, though the COM
    // number may lead elsewhere by then (a pulled adapter gives its number up).
    QString openedDevicePath() const { return m_openedDevice; }
    bool deviceMapped() const;
    OpenFailure openFailure() const { return m_openFailure; }
    QString failureText() const { return m_failureText; }

signals:
    void OnComm();
    // The open port failed under us (adapter pulled, device gone); it is closed now.
    void PortLost();

protected:
    void raise(int event);
    void setOpenFailure(OpenFailure failure, const QString &text);
    void setOpenedDevicePath(const QString &device) { m_openedDevice = device; }

private:
    // False, the failure noted, when no transport can reach the device; the closed
    // transport in use stays.
    bool use(const QString &device);
    void onReadyRead();

    int m_commPort = 1;
    QString m_openedDevice;
    QString m_settings = QStringLiteral("9600,n,8,1");
    int m_inputLen = 0;
    int m_inBufferSize = 1024;
    int m_outBufferSize = 512;
    int m_rThreshold = 0;
    int m_sThreshold = 0;
    int m_commEvent = 0;
    OpenFailure m_openFailure = OpenFailure::None;
    QString m_failureText;
    std::unique_ptr<Transport> m_transport;
    Transports::Kind m_kind = Transports::Kind::Local;
};
