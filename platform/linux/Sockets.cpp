/*
 * Linux socket options: address reuse for the acceptor, shutdown of both directions, a check that
 * the peer has hung up, and TCP keep-alive with a user timeout.
 */
#include "platform/Sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace zelta::platform {

namespace {

void set(int handle, int level, int name, unsigned value) {
    // The options take an int, and TCP_USER_TIMEOUT an unsigned int of the same size.
    const int v = static_cast<int>(std::min<unsigned>(value, 0x7fffffff));
    ::setsockopt(handle, level, name, &v, sizeof v);
}

unsigned seconds(std::chrono::seconds s) {
    // Zero or negative durations become one second: 0 s gives 1.
    return static_cast<unsigned>(std::max<std::chrono::seconds::rep>(s.count(), 1));
}

} // namespace

void allowRebinding(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

void shutdownBoth(SocketHandle socket) noexcept {
    ::shutdown(socket, SHUT_RDWR);
}

bool peerClosed(SocketHandle socket) noexcept {
    // A zero timeout makes the poll a check that never waits; POLLRDHUP reports that the peer has
    // shut down its sending side, while POLLHUP, POLLERR and POLLNVAL come without being asked
    // for.
    pollfd entry{socket, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void enableKeepAlive(SocketHandle socket, std::chrono::seconds idle, std::chrono::seconds interval,
                     int probes, std::chrono::milliseconds userTimeout) noexcept {
    set(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    set(socket, IPPROTO_TCP, TCP_KEEPIDLE, seconds(idle));
    set(socket, IPPROTO_TCP, TCP_KEEPINTVL, seconds(interval));
    set(socket, IPPROTO_TCP, TCP_KEEPCNT, static_cast<unsigned>(std::max(probes, 1)));
    set(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
        static_cast<unsigned>(std::max<std::chrono::milliseconds::rep>(userTimeout.count(), 0)));
}

} // namespace zelta::platform
