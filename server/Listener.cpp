#include "server/Listener.h"

#include "platform/Sockets.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

namespace zelta::server {

namespace asio = boost::asio;
using asio::ip::tcp;

std::runtime_error listenerError(ListenerStep step, const boost::system::error_code& ec,
                                 std::uint16_t port) {
    // Linux lets bind() through while another socket is bound to the port without listening;
    // if that one starts listening first, listen() fails instead. The operator sees one
    // message for a taken port either way.
    if (ec == asio::error::address_in_use)
        return std::runtime_error("Could not bind socket. Address and port are already in use.");
    if (step == ListenerStep::Bind && ec == asio::error::access_denied)
        return std::runtime_error("Could not bind socket to port " + std::to_string(port) +
                                  ": permission denied. Ports below 1024 need root or the "
                                  "CAP_NET_BIND_SERVICE capability.");
    return std::runtime_error((step == ListenerStep::Bind ? "Could not bind socket to port "
                                                          : "Could not listen on port ") +
                              std::to_string(port) + ": " + ec.message());
}

namespace {

// A system without IPv6 fails to make or bind the socket; the server then serves IPv4 alone.
bool noIpv6(const boost::system::error_code& ec) {
    return ec == asio::error::address_family_not_supported ||
           ec == boost::system::errc::address_not_available ||
           ec == asio::error::no_protocol_option;
}

} // namespace

Listener::Listener(asio::io_context& io, std::uint16_t port) : io_(io) {
    // With port 0 the number the system picks for IPv4 may be taken on IPv6: pick again.
    constexpr int attempts = 8;
    for (int i = 1;; ++i) {
        try {
            open(port);
            return;
        } catch (const std::runtime_error&) {
            bindings_.clear();
            if (port != 0 || i == attempts)
                throw;
        }
    }
}

void Listener::open(std::uint16_t port) {
    boost::system::error_code ec;
    tcp::acceptor& v4 = bindings_.emplace_back(std::make_unique<Binding>(io_))->acceptor;
    v4.open(tcp::v4(), ec);
    if (!ec)
        platform::allowRebinding(v4, ec);
    if (!ec)
        v4.bind({asio::ip::address_v4::any(), port}, ec);
    if (ec)
        throw listenerError(ListenerStep::Bind, ec, port);
    v4.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw listenerError(ListenerStep::Listen, ec, port);
    port_ = v4.local_endpoint().port();

    auto binding = std::make_unique<Binding>(io_);
    tcp::acceptor& v6 = binding->acceptor;
    v6.open(tcp::v6(), ec);
    if (noIpv6(ec))
        return;
    if (!ec)
        v6.set_option(asio::ip::v6_only(true), ec);
    if (!ec)
        platform::allowRebinding(v6, ec);
    if (!ec)
        v6.bind({asio::ip::address_v6::any(), port_}, ec);
    if (noIpv6(ec))
        return;
    if (ec)
        throw listenerError(ListenerStep::Bind, ec, port_);
    v6.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw listenerError(ListenerStep::Listen, ec, port_);
    bindings_.push_back(std::move(binding));
}

void Listener::accept(asio::io_context& sockets, OnAccept onAccept, OnAcceptError onError) {
    sockets_ = sockets.get_executor();
    onAccept_ = std::move(onAccept);
    onError_ = std::move(onError);
    for (auto& b : bindings_)
        acceptNext(*b);
}

void Listener::acceptNext(Binding& b) {
    b.acceptor.async_accept(sockets_, [this, &b](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !b.acceptor.is_open())
            return;
        if (!ec) {
            b.failing = false;
            onAccept_(std::move(socket));
            acceptNext(b);
            return;
        }
        if (!b.failing && onError_)
            onError_(ec);
        b.failing = true;
        // Out of descriptors or memory, say: try again shortly instead of spinning.
        b.retry.expires_after(std::chrono::milliseconds(100));
        b.retry.async_wait([this, &b](boost::system::error_code waitError) {
            if (!waitError && b.acceptor.is_open())
                acceptNext(b);
        });
    });
}

void Listener::close() {
    boost::system::error_code ignored;
    for (auto& b : bindings_) {
        b->retry.cancel();
        b->acceptor.close(ignored);
    }
}

} // namespace zelta::server
