#include "platform/Sockets.h"

#include <windows.h>
#include <winsock2.h>

#include <mstcpip.h>

#include <algorithm>

namespace zelta::platform {

namespace {

// Options of Windows 10 that older SDK headers lack: the number of keep-alive probes, and
// the seconds a segment is retransmitted before the connection is dropped.
constexpr int tcpKeepCount = 16;
constexpr int tcpMaximumRetransmissionTime = 5;

void set(SocketHandle socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

ULONG milliseconds(std::chrono::milliseconds m) {
    return static_cast<ULONG>(
        std::clamp<std::chrono::milliseconds::rep>(m.count(), 1000, 0x7fffffff));
}

} // namespace

void allowRebinding(boost::asio::ip::tcp::acceptor&, boost::system::error_code& ec) {
    ec.clear();
}

void shutdownBoth(SocketHandle socket) noexcept {
    ::shutdown(socket, SD_BOTH);
    // Unlike Linux, Windows leaves a receive already waiting on the socket waiting: cancel it.
    ::CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), nullptr);
}

bool peerClosed(SocketHandle socket) noexcept {
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = POLLRDNORM;
    if (::WSAPoll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    if (!(entry.revents & POLLRDNORM))
        return false;
    // Readable: either data, which says nothing, or the end of the stream or an error.
    char byte;
    const int n = ::recv(socket, &byte, 1, MSG_PEEK);
    return n == 0 || (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

void enableKeepAlive(SocketHandle socket, std::chrono::seconds idle, std::chrono::seconds interval,
                     int probes, std::chrono::milliseconds userTimeout) noexcept {
    set(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = milliseconds(idle);
    values.keepaliveinterval = milliseconds(interval);
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
    set(socket, IPPROTO_TCP, tcpKeepCount, std::max(probes, 1));
    const auto rtSeconds = std::chrono::duration_cast<std::chrono::seconds>(userTimeout).count();
    if (rtSeconds > 0)
        set(socket, IPPROTO_TCP, tcpMaximumRetransmissionTime,
            static_cast<int>(std::min<long long>(rtSeconds, 0x7fffffff)));
}

} // namespace zelta::platform
