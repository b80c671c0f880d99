#pragma once

#include "SerialExport.h"

#include <QString>
#include <QStringView>
#include <optional>

// A serial port across the network, named where a device would be:
// rfc2217://HOST:PORT (Telnet with COM-PORT-OPTION) or tcp://HOST:PORT (raw bytes);
// HOST is a name, an IPv4 address or [IPv6].
struct SERIAL_EXPORT PortUrl
{
    enum class Scheme { Rfc2217, Tcp };

    // How long a connection to the server is awaited at opening.
    static constexpr int ConnectLimitMs = 3000;

    Scheme scheme = Scheme::Rfc2217;
    QString host;
    quint16 port = 0;

    // Whether the name is meant as a network port at all, well formed or not.
    static bool isNetwork(QStringView name);
    static std::optional<PortUrl> parse(QStringView name);
    // "gateway:4001", "[::1]:4001".
    QString hostAndPort() const;
};
