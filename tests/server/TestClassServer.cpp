/*
 * Serves the test class from an in-process container on a system-chosen port, and binds listening
 * sockets to find or hold ports. The container's factory counts each time it is asked for the
 * class.
 */
#include "TestClassServer.h"

#include "platform/Executable.h"

#include <boost/asio/ip/v6_only.hpp>

#include <stdexcept>
#include <string>

namespace zelta::server::test {

TestClassServer::TestClassServer(ContainerOptions options) {
    // Copies of the shared pointers are captured instead of this, so the factory keeps the state
    // and call counter alive on its own.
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
    namespace ip = boost::asio::ip;
    boost::system::error_code ec;
    // Each step runs only if the previous one succeeded, and the first error becomes the thrown
    // message. v6_only keeps the IPv6 holder off IPv4.
    acceptor_.open(ipv6 ? ip::tcp::v6() : ip::tcp::v4(), ec);
    if (!ec && ipv6)
        acceptor_.set_option(ip::v6_only(true), ec);
    if (!ec)
        acceptor_.bind(
            {ipv6 ? ip::address(ip::address_v6::any()) : ip::address(ip::address_v4::any()), port},
            ec);
    if (!ec)
        acceptor_.listen(4, ec);
    if (ec)
        throw std::runtime_error("bind: " + ec.message());
    // With port 0 the system picks the port, and it is read back here.
    port_ = acceptor_.local_endpoint().port();
}

std::uint16_t freePort() {
    // The holder closes on return, which frees the port again.
    return PortHolder(0, false).port();
}

bool systemHasIpv6() {
    try {
        // IPv6 counts as present when an IPv6-only socket can bind and listen.
        PortHolder probe(0, true);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

int threadCount() {
    return static_cast<int>(platform::threadCount());
}

} // namespace zelta::server::test
