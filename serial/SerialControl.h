#pragma once

#include "SerialExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What the window relies on from its serial port: a port number, line settings,
// buffers and thresholds, open state, output, input and a notification per event.
class SERIAL_EXPORT SerialControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReceiveEvent = 2;

    enum class OpenFailure {
        None,
        NoDevice,
        NoPermission,
        InUse,
        // The path names something that takes no terminal settings (a file, /dev/null).
        NotSerial,
        Other,
        // A port across the network: a malformed address, or how the connection failed.
        BadAddress,
        Refused,
        UnknownHost,
        Unreachable,
        TimedOut,
        // The module that holds the network transports is missing or cannot be loaded.
        NoNetworkModule,
    };

    using QObject::QObject;

    int CommPort() const { return m_commPort; }
    // Accepted only while the port is closed.
    virtual bool setCommPort(int port);
    QString Settings() const { return m_settings; }
    // Accepted open or closed; an open port takes the new settings at once.
    virtual bool setSettings(const QString &settings);

    int InputLen() const { return m_inputLen; }
    virtual void setInputLen(int length) { m_inputLen = length; }
    int InBufferSize() const { return m_inBufferSize; }
    virtual void setInBufferSize(int size) { m_inBufferSize = size; }
    virtual int InBufferCount() const = 0;
    // Writing 0 discards what has been received and not yet taken.
    virtual void setInBufferCount(int count) = 0;
    int OutBufferSize() const { return m_outBufferSize; }
    virtual void setOutBufferSize(int size) { m_outBufferSize = size; }
    virtual int OutBufferCount() const = 0;
    virtual void setOutBufferCount(int count) = 0;
    int RThreshold() const { return m_rThreshold; }
    virtual void setRThreshold(int threshold) { m_rThreshold = threshold; }
    int SThreshold() const { return m_sThreshold; }
    virtual void setSThreshold(int threshold) { m_sThreshold = threshold; }

    // True where the line settings are the far end's business (a raw TCP serial server):
    // Settings is kept but changes nothing on the line.
    virtual bool settingsFixed() const { return false; }

    virtual bool PortOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;
    virtual void Output(const QByteArray &bytes) = 0;
    virtual QByteArray Input() = 0;
    int CommEvent() const { return m_commEvent; }

    QString devicePath() const;
    bool deviceMapped() const;
    // Names the device directly, instead of through the port number.
    void setDeviceOverride(const QString &device) { m_deviceOverride = device; }
    bool hasDeviceOverride() const { return !m_deviceOverride.isEmpty(); }
    OpenFailure openFailure() const { return m_openFailure; }
    QString failureText() const { return m_failureText; }

signals:
    void OnComm();
    // The open port failed under us (adapter pulled, device gone); it is closed now.
    void PortLost();

protected:
    virtual void applySettings() { }
    void raise(int event);
    void setOpenFailure(OpenFailure failure, const QString &text);

private:
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    int m_inputLen = 0;
    int m_inBufferSize = 1024;
    int m_outBufferSize = 512;
    int m_rThreshold = 0;
    int m_sThreshold = 0;
    int m_commEvent = 0;
    OpenFailure m_openFailure = OpenFailure::None;
    QString m_failureText;
    QString m_deviceOverride;
};
