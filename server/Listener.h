#pragma once
// The listening side of the transport: one IPv4 binding on all addresses and, where the
// system has IPv6, an IPv6-only binding on all IPv6 addresses at the same port.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zelta::server {

enum class ListenerStep { Bind, Listen };

// The error that a failed step of opening a binding reports. A port in use gives "Could not
// bind socket. Address and port are already in use." whichever step found it.
std::runtime_error listenerError(ListenerStep step, const boost::system::error_code& ec,
                                 std::uint16_t port);

class Listener {
public:
    using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;
    // Told when accepting fails (out of descriptors, say), once until it works again.
    using OnAcceptError = std::function<void(const boost::system::error_code&)>;

    // Binds and listens. Port 0 lets the system choose; the IPv6 binding then takes the same
    // number. Throws std::runtime_error ("Could not bind socket. Address and port are already
    // in use." when the port is taken); nothing stays open then.
    Listener(boost::asio::io_context& io, std::uint16_t port);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    bool hasIpv6() const { return bindings_.size() > 1; }

    // Accepts on every binding; `onAccept` runs on the thread that runs the io_context. The
    // accepted sockets belong to `sockets`, not to the listener's io_context: they outlive the
    // listener, and data arriving on them never wakes the accepting thread.
    void accept(boost::asio::io_context& sockets, OnAccept onAccept, OnAcceptError onError = {});
    // Stops accepting; call it where the io_context is not running.
    void close();

private:
    struct Binding {
        explicit Binding(boost::asio::io_context& io) : acceptor(io), retry(io) {}
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer retry;
        bool failing = false; // the last accept failed
    };

    void acceptNext(Binding& binding);
    void open(std::uint16_t port);

    boost::asio::io_context& io_;
    boost::asio::any_io_executor sockets_; // where accepted sockets go
    std::vector<std::unique_ptr<Binding>> bindings_;
    OnAccept onAccept_;
    OnAcceptError onError_;
    std::uint16_t port_ = 0;
};

} // namespace zelta::server
