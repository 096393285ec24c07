#pragma once
// In-process servers for the tests: a container serving the test class on a port the system
// chooses, and helpers to find and hold ports.

#include "TestClass.h"
#include "server/ServerContainer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zelta::server::test {

struct TestClassServer {
    explicit TestClassServer(ContainerOptions options = quickOptions());

    static ContainerOptions quickOptions() {
        ContainerOptions o;
        o.port = 0;
        return o;
    }

    std::uint16_t port() const { return container->listeningPort(); }

    std::shared_ptr<TestState> state = std::make_shared<TestState>();
    std::shared_ptr<std::atomic<int>> getClassCalls = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<ServerContainer> container;
};

// A port that was free a moment ago on every IPv4 address.
std::uint16_t freePort();

// Holds a port with a listening socket of its own (IPv4, or IPv6 only).
class PortHolder {
public:
    PortHolder(std::uint16_t port, bool ipv6);
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    std::uint16_t port() const { return port_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_;
};

bool systemHasIpv6();

// Threads of this process.
int threadCount();

} // namespace zelta::server::test
