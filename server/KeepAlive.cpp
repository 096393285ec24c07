#include "server/KeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace zelta::server {

namespace {

void set(int handle, int level, int name, unsigned value) {
    // The options take an int, and TCP_USER_TIMEOUT an unsigned int of the same size.
    const int v = static_cast<int>(std::min<unsigned>(value, 0x7fffffff));
    ::setsockopt(handle, level, name, &v, sizeof v);
}

unsigned seconds(std::chrono::seconds s) {
    return static_cast<unsigned>(std::max<std::chrono::seconds::rep>(s.count(), 1));
}

} // namespace

void enableKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveOptions& options) {
    const int handle = socket.native_handle();
    set(handle, SOL_SOCKET, SO_KEEPALIVE, 1);
    set(handle, IPPROTO_TCP, TCP_KEEPIDLE, seconds(options.idle));
    set(handle, IPPROTO_TCP, TCP_KEEPINTVL, seconds(options.interval));
    set(handle, IPPROTO_TCP, TCP_KEEPCNT, static_cast<unsigned>(std::max(options.probes, 1)));
    set(handle, IPPROTO_TCP, TCP_USER_TIMEOUT,
        static_cast<unsigned>(
            std::max<std::chrono::milliseconds::rep>(options.userTimeout.count(), 0)));
}

} // namespace zelta::server
