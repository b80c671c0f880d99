#pragma once

#include "LineSettings.h"
#include "SerialExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// A line to the device: a local serial port or a serial server across the network. It
// opens at line settings and tells what failed, passes bytes both ways, keeps what has
// arrived until it is taken, and reports arrivals and a line lost under it as signals.
class SERIAL_EXPORT Transport : public QObject
{
    Q_OBJECT

public:
    enum class OpenFailure {
        None,
        NoDevice,
        NoPermission,
        InUse,
        // The path names something that takes no terminal settings (a file, /dev/null).
        NotSerial,
        // A ttyS that the kernel keeps without a UART behind it (the 8250 driver's
        // placeholders): no serial port is there.
        NoUart,
        Other,
        // A port across the network: a malformed address, or how the connection failed.
        BadAddress,
        Refused,
        UnknownHost,
        Unreachable,
        TimedOut,
        // The server took the connection and closed it again at once.
        Closed,
        // The module that holds the network transports is missing or cannot be loaded.
        NoNetworkModule,
    };

    // What an opening came to: a kind other than None, with the system's own text.
    struct Failure
    {
        OpenFailure kind = OpenFailure::None;
        QString text;
        explicit operator bool() const { return kind != OpenFailure::None; }
    };

    using QObject::QObject;

    // The device path or the network address, at these settings.
    Failure open(const QString &device, const LineSettings &settings);
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    LineSettings lineSettings() const { return m_lineSettings; }
    // Taken by an open line at once, and by the next opening.
    void setLineSettings(const LineSettings &settings);
    // True where the line settings are the far end's business (a raw TCP serial server):
    // they are kept but change nothing on the line.
    virtual bool settingsFixed() const { return false; }
    // The speed a serial server answered the last change of speed with, when it kept
    // another than the one asked; 0 when it took it, or nothing tells.
    virtual qint32 keptBaud() const { return 0; }
    // How long a request and its answer take across the link, measured when the port
    // opened (0 for a local port): every wait for a device's reply adds it.
    virtual int linkDelayMs() const { return 0; }
    // Past this many bytes waiting, what a network transport receives is lost, as on a
    // serial port's overrun; a local port's driver keeps its own buffer.
    virtual void setReadBufferSize(qint64 size) { Q_UNUSED(size) }

    virtual void write(const QByteArray &bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Takes up to maxSize of the bytes that have arrived.
    virtual QByteArray read(qint64 maxSize) = 0;
    QByteArray readAll() { return read(bytesAvailable()); }
    // Drops what has arrived and not been taken (and what the far end still holds).
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;

signals:
    // Bytes have arrived on the open line.
    void readyRead();
    // The open line failed under us (adapter pulled, device gone, connection dropped);
    // it is closed now.
    void lost();

protected:
    virtual Failure openLine(const QString &device) = 0;
    virtual void applyLineSettings() { }

private:
    LineSettings m_lineSettings;
};
