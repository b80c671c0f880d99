// The network module's entry point, which NetworkModule resolves by name.
#include "NetworkModule.h"
#include "Rfc2217Transport.h"
#include "TcpTransport.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT Transport *param7316_network_transport(int scheme)
{
    static_assert(std::is_same_v<decltype(&param7316_network_transport), NetworkModule::Create>);
    if (PortUrl::Scheme(scheme) == PortUrl::Scheme::Tcp)
        return new TcpTransport;
    return new Rfc2217Transport;
}
