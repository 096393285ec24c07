#pragma once
// What the server does to a connected socket below Asio: the calls and options are the
// system's own.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace zelta::platform {

using SocketHandle = boost::asio::ip::tcp::socket::native_handle_type;

// Lets a listener bind its port again while connections of the last one linger (TIME_WAIT),
// and never beside another listener on it. Linux needs SO_REUSEADDR for that; on Windows
// SO_REUSEADDR would let a second program take the port, and the default does both.
void allowRebinding(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// Ends both directions of a connected socket, so that a blocking call on it in another thread
// returns at once. The handle stays open.
void shutdownBoth(SocketHandle socket) noexcept;

// Whether the other end has closed or reset the connection, or this end was shut down: a check
// that does not wait and reads nothing. Data the peer sent before closing does not hide its
// close on Linux; on Windows it does, until the data is read.
bool peerClosed(SocketHandle socket) noexcept;

// Keep-alive probes after `idle` of silence, every `interval`, ending the connection after
// `probes` unanswered ones; and at most `userTimeout` for sent data to be acknowledged. Best
// effort: an option the system refuses stays at its default (Windows sends ten probes).
void enableKeepAlive(SocketHandle socket, std::chrono::seconds idle, std::chrono::seconds interval,
                     int probes, std::chrono::milliseconds userTimeout) noexcept;

} // namespace zelta::platform
