#pragma once

#include "PortUrl.h"
#include "SerialExport.h"

#include <QString>
#include <memory>

class Transport;

// The network transports live in a module of their own, loaded the first time a network
// port is opened, so that a program on local ports never loads Qt Network and the
// libraries it brings. The module is looked for beside the program, then in the
// program's private library folder.
class SERIAL_EXPORT NetworkModule
{
public:
    // The module's one entry point: a new transport for the scheme, owned by the caller.
    using Create = Transport *(*)(int scheme);
    static constexpr const char *EntryPoint = "param7316_network_transport";

    // Null when the module cannot be had; why, with the files looked for, goes to *error.
    static std::unique_ptr<Transport> create(PortUrl::Scheme scheme, QString *error);
};
