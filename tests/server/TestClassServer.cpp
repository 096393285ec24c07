#include "TestClassServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zelta::server::test {

TestClassServer::TestClassServer(ContainerOptions options) {
    auto state = this->state;
    auto calls = getClassCalls;
    container = std::make_unique<ServerContainer>(
        [state, calls] {
            ++*calls;
            return testClass(state);
        },
        options);
}

PortHolder::PortHolder(std::uint16_t port, bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    int rc;
    if (ipv6) {
        int on = 1;
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(fd_, 4) != 0) {
        const int e = errno;
        ::close(fd_);
        throw std::runtime_error("bind: " + std::string(std::strerror(e)));
    }
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

PortHolder::~PortHolder() {
    ::close(fd_);
}

std::uint16_t freePort() {
    return PortHolder(0, false).port();
}

bool systemHasIpv6() {
    try {
        PortHolder probe(0, true);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

int threadCount() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        throw std::runtime_error("cannot list /proc/self/task");
    int n = 0;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(dir);
    return n;
}

} // namespace zelta::server::test
