#include "bench/load/RawLineClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zelta::bench {

namespace {

constexpr std::size_t chunk = 64 * 1024;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

RawLineClient::RawLineClient(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0)
        throw std::runtime_error("Could not resolve " + host + ": " + ::gai_strerror(e));
    std::string problem = "no address";
    for (addrinfo* a = found; a && socket_ < 0; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0)
            continue;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            socket_ = s;
        } else {
            problem = std::strerror(errno);
            ::close(s);
        }
    }
    ::freeaddrinfo(found);
    if (socket_ < 0)
        throw std::runtime_error("Could not connect to " + host + ":" + service + ": " + problem);
    int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawLineClient::~RawLineClient() {
    ::close(socket_);
}

void RawLineClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw failure("Could not send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RawLineClient::receive() {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        scan_ = start_ = 0;
    } else if (start_ > chunk) {
        buffer_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + chunk);
    ssize_t n;
    do {
        n = ::recv(socket_, buffer_.data() + had, chunk, 0);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n < 0)
        throw failure("Could not receive");
    if (n == 0)
        throw std::runtime_error("The server closed the connection");
}

std::string_view RawLineClient::readLine() {
    for (;;) {
        const std::size_t lf = buffer_.find('\n', scan_);
        if (lf != std::string::npos) {
            std::string_view line(buffer_.data() + start_, lf - start_);
            start_ = scan_ = lf + 1;
            return line;
        }
        scan_ = buffer_.size();
        receive();
    }
}

std::size_t RawLineClient::countLines() {
    receive();
    std::size_t lines = 0;
    for (std::size_t lf; (lf = buffer_.find('\n', scan_)) != std::string::npos;) {
        ++lines;
        start_ = scan_ = lf + 1;
    }
    scan_ = buffer_.size();
    return lines;
}

} // namespace zelta::bench
