#pragma once
// How the server notices a terminal that vanished without closing its connection (battery
// out, walked out of the Wi-Fi's range): no FIN, no reset, just silence. Without these its
// session, thread and database attachment would stay until the operator pressed Stop.
//
// The defaults end such a session about two minutes after the terminal was last heard of:
// - `idle` 60 s: a waiter taking a long order sends nothing for minutes. A probe a minute per
//   terminal costs the network nothing, and the handheld's system answers it without waking
//   the terminal's program.
// - `interval` 10 s and `probes` 6: a terminal roaming between access points or in a dead
//   spot for a few seconds misses a probe or two and keeps its session; a minute of silence
//   after the first probe means it is gone.
// - `userTimeout` 120 s: the longest a reply may wait unacknowledged. Probes are not sent while
//   a reply is in flight, and the system's own retransmissions would go on for about a quarter
//   of an hour; this ends that case after the same two minutes as the probes do.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace zelta::server {

struct KeepAliveOptions {
    std::chrono::seconds idle{60};
    std::chrono::seconds interval{10};
    int probes = 6;
    std::chrono::milliseconds userTimeout{120'000};
};

// Turns keep-alive probes on for a session's socket, with `options`. Best effort: a system
// that refuses an option leaves that one at its default.
void enableKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveOptions& options);

} // namespace zelta::server
