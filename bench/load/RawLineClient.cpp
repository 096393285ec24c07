/*
 * Implements the raw client over one blocking socket: send writes until every byte is out, while
 * readLine and countLines scan a single buffer that receive fills. start_ marks the unread data,
 * scan_ how far the search for LF has gone, and end_ the end of what arrived.
 */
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

// Bytes asked for on each recv, and the amount of consumed bytes at the front past which the rest
// is moved down.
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
    // Tries each resolved address in turn and keeps the first that connects; the last connect
    // error goes into the message.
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
    // Nagle off, so each small request leaves at once instead of waiting on the previous one's
    // acknowledgement.
    int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawLineClient::~RawLineClient() {
    ::close(socket_);
}

void RawLineClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection an error instead of SIGPIPE; a partial
        // send leaves the rest for the next turn.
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
    // When all that arrived is consumed, the buffer restarts at 0. Past 64 KiB consumed, the
    // unread tail moves down: start_ 70,000 and end_ 70,100 move 100 bytes to 0.
    if (start_ > 0 && start_ == end_) {
        end_ = scan_ = start_ = 0;
    } else if (start_ > chunk) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        scan_ -= start_;
        end_ -= start_;
        start_ = 0;
    }
    // Grown without zeroing: clearing 64 KiB before every read cost the client more than
    // a small call's whole reply, and would weigh on the server's side of every comparison.
    if (buffer_.size() < end_ + chunk)
        buffer_.resize(end_ + chunk);
    ssize_t n;
    do {
        n = ::recv(socket_, buffer_.data() + end_, chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw failure("Could not receive");
    // A read of zero bytes is the other side closing.
    if (n == 0)
        throw std::runtime_error("The server closed the connection");
    end_ += static_cast<std::size_t>(n);
}

std::size_t RawLineClient::findLineEnd() const {
    const void* lf = std::memchr(buffer_.data() + scan_, '\n', end_ - scan_);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) : end_;
}

std::string_view RawLineClient::readLine() {
    for (;;) {
        const std::size_t lf = findLineEnd();
        if (lf != end_) {
            // The view points into buffer_, which the next receive may move or reallocate.
            std::string_view line(buffer_.data() + start_, lf - start_);
            start_ = scan_ = lf + 1;
            return line;
        }
        // Bytes already searched are not searched again after the next read.
        scan_ = end_;
        receive();
    }
}

std::size_t RawLineClient::countLines() {
    // Always waits for new bytes first, then drops every complete line; a partial last line stays
    // for the next call.
    receive();
    std::size_t lines = 0;
    for (std::size_t lf; (lf = findLineEnd()) != end_;) {
        ++lines;
        start_ = scan_ = lf + 1;
    }
    scan_ = end_;
    return lines;
}

} // namespace zelta::bench
