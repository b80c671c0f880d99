/*
 * Sorts a port's name into local, TCP or RFC 2217 and builds the matching transport, directly or
 * through the network module.
 */
#include "Transports.h"

#include "NetworkModule.h"
#include "PortUrl.h"
#include "SerialPortTransport.h"

std::optional<Transports::Kind> Transports::kindOf(const QString &device)
{
    if (!PortUrl::isNetwork(device))
        return Kind::Local;
    const auto url = PortUrl::parse(device);
    if (!url)
        return std::nullopt;
    return url->scheme == PortUrl::Scheme::Tcp ? Kind::Tcp : Kind::Rfc2217;
}

std::unique_ptr<Transport> Transports::create(Kind kind, Transport::Failure *failure)
{
    if (kind == Kind::Local)
        return std::make_unique<SerialPortTransport>();
    QString error;
    auto transport = NetworkModule::create(kind == Kind::Tcp ? PortUrl::Scheme::Tcp : PortUrl::Scheme::Rfc2217, &error);
    // Written on this path only, so a caller judges success by the returned pointer, not by
    // *failure.
    if (!transport)
        *failure = {Transport::OpenFailure::NoNetworkModule, error};
    return transport;
}
