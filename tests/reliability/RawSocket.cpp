#include "tests/reliability/RawSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelta::reliability {

namespace {
[[noreturn]] void fail(const char* what) {
    // Reads `errno` at the throw, so callers must call this straight after the failing system
    // call.
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

RawSocket::RawSocket(std::uint16_t port) : RawSocket(port, std::string()) {}

RawSocket::RawSocket(std::uint16_t port, const std::string& from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        fail("socket");
    if (!from.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // `sin_port` stays zero from the value-initialisation, so binding fixes only the source
        // address and the kernel picks the port.
        if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            // Saved before `close`, which may overwrite `errno`.
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            throw std::system_error(error, std::generic_category(), "bind " + from);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(error, std::generic_category(), "connect");
    }
    // Turns off Nagle's delay so short requests leave at once; the result is not checked.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawSocket::~RawSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

RawSocket::RawSocket(RawSocket&& other) noexcept
    : fd_(other.fd_), buffered_(std::move(other.buffered_)) {
    other.fd_ = -1;
}

void RawSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // `MSG_NOSIGNAL` turns a write to a connection the server closed into an `EPIPE` error,
        // thrown by `fail`, instead of a `SIGPIPE` that ends the process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("send");
        }
        // `send` may write fewer bytes than asked, so the written prefix is dropped and the rest
        // sent again.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> RawSocket::readLine(std::chrono::milliseconds limit) {
    // One deadline for the whole call: with a 1000 ms limit and a half line arriving after 400 ms,
    // the next poll waits at most about 600 ms.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto lf = buffered_.find('\n'); lf != std::string::npos) {
            std::string line = buffered_.substr(0, lf);
            buffered_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Bytes of an unfinished line stay in `buffered_` for a later call.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            fail("poll");
        // On a timeout or an interrupted poll, the loop recomputes the time left, which ends the
        // call once it reaches zero.
        if (ready <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means the server closed the connection.
        if (n <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

void RawSocket::reset() {
    if (fd_ < 0)
        return;
    // A linger time of zero makes `close` discard unsent data and send a reset instead of a FIN.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

} // namespace zelta::reliability
