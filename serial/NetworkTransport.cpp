// The network module's entry point, which NetworkModule resolves by name.
#include "NetworkModule.h"
#include "Rfc2217Comm.h"
#include "TcpComm.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT SerialControl *param7316_network_transport(int scheme)
{
    static_assert(std::is_same_v<decltype(&param7316_network_transport), NetworkModule::Create>);
    if (PortUrl::Scheme(scheme) == PortUrl::Scheme::Tcp)
        return new TcpComm;
    return new Rfc2217Comm;
}
