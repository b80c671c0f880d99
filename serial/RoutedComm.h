#pragma once

#include "SerialControl.h"
#include "SerialExport.h"

#include <memory>

// The serial control a user holds: at each opening it hands the port to the transport
// that the port's device names (a local device, rfc2217:// or tcp://), so that callers
// never know which one stands behind it.
class SERIAL_EXPORT RoutedComm : public SerialControl
{
    Q_OBJECT

public:
    explicit RoutedComm(QObject *parent = nullptr);
    ~RoutedComm() override;

    void setInputLen(int length) override;
    void setInBufferSize(int size) override;
    int InBufferCount() const override;
    void setInBufferCount(int count) override;
    void setOutBufferSize(int size) override;
    int OutBufferCount() const override;
    void setOutBufferCount(int count) override;
    void setRThreshold(int threshold) override;
    void setSThreshold(int threshold) override;
    bool settingsFixed() const override;
    bool PortOpen() const override;
    void setPortOpen(bool open) override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;

protected:
    void applySettings() override;

private:
    enum class Kind { Local, Rfc2217, Tcp };
    static Kind kindOf(const QString &device);
    // False, the reason in *error, when the network module cannot be had; the closed
    // transport in use stays.
    bool use(Kind kind, QString *error);

    std::unique_ptr<SerialControl> m_transport;
    Kind m_kind = Kind::Local;
};
