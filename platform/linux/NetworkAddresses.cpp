/*
 * Finds the first IPv4 address, as dotted text, of an interface that is up, running and not
 * loopback, by walking the list from getifaddrs; an empty string when there is none or the list
 * cannot be had.
 */
#include "platform/NetworkAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

namespace zelta::platform {

std::string firstIPv4Address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    // The list is freed on every return, including the one from inside the loop.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        const unsigned wanted = IFF_UP | IFF_RUNNING;
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & wanted) != wanted || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            return text;
    }
    return {};
}

} // namespace zelta::platform
