#include "LineClient.h"

#include <boost/json/parse.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zelta::server::test {

namespace json = boost::json;

LineClient::LineClient(std::uint16_t port, bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    int rc;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("connect: " + std::string(std::strerror(e)));
    }
}

LineClient::~LineClient() {
    close();
}

void LineClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void LineClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("send: " + std::string(std::strerror(errno)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> LineClient::readLine(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto lf = buffered_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffered_.substr(0, lf);
            buffered_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("no reply line in time");
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool LineClient::closedByServer(std::chrono::seconds limit) {
    try {
        while (readLine(limit)) {
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

json::value LineClient::request(std::string_view line) {
    send(std::string(line) + "\n");
    auto reply = readLine();
    if (!reply)
        throw std::runtime_error("the server closed the connection");
    return json::parse(*reply);
}

json::value LineClient::call(std::string_view method, std::string_view params) {
    json::value reply = request(R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) +
                                R"(","params":)" + std::string(params) + "}");
    if (const json::value* error = reply.as_object().if_contains("error"))
        throw std::runtime_error(std::string(error->at("message").as_string()));
    return reply.at("result");
}

bool canConnect(std::uint16_t port) {
    try {
        LineClient probe(port);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace zelta::server::test
