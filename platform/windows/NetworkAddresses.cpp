/*
 * Finds the first IPv4 address, as dotted text, of an adapter that is up and not a loopback, or an
 * empty string when there is none or the adapters cannot be listed.
 */
#include "platform/NetworkAddresses.h"

// The sockets' headers first: iphlpapi.h needs them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

namespace zelta::platform {

std::string firstIPv4Address() {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                        GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW GetAdaptersAddresses writes the size it needs into `size`, so the
    // next attempt resizes to it; three attempts allow for adapters added in between.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return {};
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            // Entries without an IPv4 socket address are passed over.
            if (!address || address->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
            if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text))
                return text;
        }
    }
    return {};
}

} // namespace zelta::platform
