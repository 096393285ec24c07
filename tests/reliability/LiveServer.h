#pragma once
// A real server container serving the session class on a fresh database of its own, as the
// program runs it, with terminals that reach it over TCP, and probes for what the process
// holds (threads, descriptors) and what the database holds (attachments, rows).

#include "client/RpcConnection.h"
#include "server/ServerContainer.h"
#include "server/ServerEvents.h"
#include "session/DatabaseTurns.h"
#include "tests/support/LiveSession.h"
#include "tests/support/TestDatabase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelta::reliability {

// The terminals that left, as the container reports them.
class Departures : public server::ServerEvents {
public:
    void terminalDisconnected(const std::string&, std::chrono::steady_clock::duration,
                              std::uint64_t) override {
        std::lock_guard lock(mutex_);
        ++left_;
        changed_.notify_all();
    }
    // Waits (at most a minute) until `n` terminals have left; when the last of them did.
    std::optional<std::chrono::steady_clock::time_point> waitFor(int n) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return left_ >= n; }))
            return std::nullopt;
        return std::chrono::steady_clock::now();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_ = 0;
};

class LiveServer {
public:
    // Serves `database` on an ephemeral port; the server is started when this returns.
    // `turns`: the sessions' turns at the database (null: the server's default).
    explicit LiveServer(test::TestDatabase database, server::ContainerOptions options = {},
                        std::shared_ptr<session::DatabaseTurns> turns = nullptr);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    server::ServerContainer& container() { return *container_; }
    // Destroys the server container, as the program does at exit (its idle threads go too).
    void shutDown() { container_.reset(); }
    std::uint16_t port() const { return container_->listeningPort(); }
    const test::TestDatabase& db() const { return database_; }
    const test::RecordingWindow& window() const { return session_.window; }

    client::RpcConnection
    terminal(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Attachments to the database by the database user, other than the one asking. Sees every
    // process's attachments only through the Firebird server.
    std::int64_t userAttachments() const;
    std::int64_t count(const std::string& table) const;

    // Opens a table and returns its key (MESAS_ABERTAS.CODIGO).
    std::int64_t openTable(const std::string& name) const;

private:
    test::TestDatabase database_;
    test::LiveSession session_;
    std::unique_ptr<server::ServerContainer> container_;
};

// What the process holds right now.
std::size_t threadCount();
std::size_t openDescriptors();
// Each open descriptor and what it refers to, for messages.
std::string descriptorList();

// Raises the soft limit of open descriptors to at least `wanted` (up to the hard limit).
// Returns the limit now in force.
std::size_t raiseDescriptorLimit(std::size_t wanted);

// Polls `condition` every 20 ms for up to `limit`; returns whether it came true. For waiting on
// another thread's progress, never for measuring speed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace zelta::reliability
