#pragma once
// What the server tells the program about its work, so that the operator can read later what
// happened during service. The container calls these on its own threads (a session's events
// on that session's thread, start and stop on the caller's); an implementation must be
// thread-safe and quick. Failures inside an implementation are swallowed: a broken log never
// stops a terminal's call.
//
// Terminals are named by their address and port ("192.168.0.31:50122", "[fe80::1]:50122").
// No event carries an argument value: the message of an error reply comes with the call's
// texts masked (see maskArgumentTexts).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelta::server {

class ServerEvents {
public:
    virtual ~ServerEvents() = default;

    virtual void serverStarted(std::uint16_t /*port*/) {}
    virtual void serverStopped() {}
    virtual void terminalConnected(const std::string& /*peer*/) {}
    // `connected` is how long the connection lasted; `calls` counts the requests it sent.
    virtual void terminalDisconnected(const std::string& /*peer*/,
                                      std::chrono::steady_clock::duration /*connected*/,
                                      std::uint64_t /*calls*/) {}
    // The connection timed out: the terminal vanished (switched off, out of reach) without
    // closing it, and its session was ended. Reported instead of terminalDisconnected.
    virtual void terminalVanished(const std::string& /*peer*/,
                                  std::chrono::steady_clock::duration /*connected*/,
                                  std::uint64_t /*calls*/) {}
    // An error reply as sent: the remote name as the terminal wrote it (empty when the request
    // named none), the code and the message.
    virtual void errorReplied(const std::string& /*peer*/, std::string_view /*method*/,
                              int /*code*/, std::string_view /*message*/) {}
    // A retried call answered with the reply kept for its idempotency key, without running.
    virtual void keptReplyAnswered(const std::string& /*peer*/, std::string_view /*method*/) {}
    // A session ended by a failure of the server's own (out of memory, say), not by its
    // terminal.
    virtual void sessionFailed(const std::string& /*peer*/, std::string_view /*what*/) {}
    // A connection refused at once, past the bounds on connections; `reason` is what the
    // terminal was told.
    virtual void connectionRefused(const std::string& /*peer*/, std::string_view /*reason*/) {}
    // The server closed a terminal's connection for what it sent (a request line not
    // completed in time, say); `reason` says what. Its session's end is reported as usual.
    virtual void connectionClosed(const std::string& /*peer*/, std::string_view /*reason*/) {}
    // Accepting connections failed (out of descriptors, say): reported once, until accepting
    // works again; the listener retries meanwhile.
    virtual void acceptFailed(std::string_view /*message*/) {}

    enum class Level { Info, Warning, Error };
    // The journal that keeps the replies kept for retries across a restart: what was read back
    // at start (Info), what was damaged and dropped (Warning), that it cannot be written and
    // keyed calls are refused (Error, once until it works again, which is Info).
    virtual void keptRepliesJournal(Level /*level*/, std::string_view /*message*/) {}
};

// One session as its events name it, and what it counts.
struct SessionTrace {
    ServerEvents* events = nullptr;
    std::string peer;
    std::uint64_t calls = 0;
    // The terminal's address alone ("192.168.0.31", "fe80::1"): what the bounds kept per
    // terminal count by.
    std::string address;
};

// Calls `report` on `events`, if any, and swallows whatever it throws.
template <class Report> void notify(ServerEvents* events, Report&& report) noexcept {
    if (!events)
        return;
    try {
        report(*events);
    } catch (...) {
    }
}

} // namespace zelta::server
