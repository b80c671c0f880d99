#pragma once

#include "SerialControl.h"

#include <QStringList>

// A serial control that records every write and plays received bytes, failed
// openings and lost ports on demand.
class FakeSerialControl : public SerialControl
{
    Q_OBJECT

public:
    using SerialControl::SerialControl;

    bool setCommPort(int port) override;
    bool setSettings(const QString &settings) override;
    void setInputLen(int length) override;
    void setInBufferSize(int size) override;
    int InBufferCount() const override { return int(m_pending.size()); }
    void setInBufferCount(int count) override;
    void setOutBufferSize(int size) override;
    int OutBufferCount() const override { return 0; }
    void setOutBufferCount(int count) override;
    void setRThreshold(int threshold) override;
    void setSThreshold(int threshold) override;
    bool PortOpen() const override { return m_open; }
    void setPortOpen(bool open) override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;

    // Bytes arriving from the device, raised as one receive event.
    void receive(const QByteArray &bytes);
    // Bytes that have come in and wait in the buffer; their receive event is posted,
    // to be handled when the event loop next runs, as a real port's would be.
    void arrive(const QByteArray &bytes);
    void raiseOther(int event) { raise(event); }
    void failNextOpen(OpenFailure failure, const QString &text = {});
    void losePort();

    QStringList calls;
    QByteArray sent;
    QList<QByteArray> frames;

private:
    bool m_open = false;
    QByteArray m_pending;
    OpenFailure m_nextFailure = OpenFailure::None;
    QString m_nextText;
};
