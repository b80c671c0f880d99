#pragma once

#include "SerialExport.h"
#include "Transport.h"

#include <QString>
#include <memory>
#include <optional>

// Which transport a port's name calls for: a local device, rfc2217:// or tcp://. The
// network ones come from the network module, loaded on first use.
class SERIAL_EXPORT Transports
{
public:
    enum class Kind { Local, Rfc2217, Tcp };

    // None for a network address that does not parse: no transport can reach it.
    static std::optional<Kind> kindOf(const QString &device);
    // A new, closed transport of the kind; null when the network module cannot be had,
    // with NoNetworkModule and why in *failure.
    static std::unique_ptr<Transport> create(Kind kind, Transport::Failure *failure);
};
