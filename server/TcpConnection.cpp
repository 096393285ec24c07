/*
 * Lets the session's thread own its socket while any other thread can interrupt it. Interrupt
 * shuts the descriptor down under a mutex that close also takes, so the descriptor is never
 * touched after it is closed. The session records when the first byte of an incomplete line
 * arrived as a steady-clock count, and interruptIfLineOverdue compares that count against a limit.
 * ConnectionRegistry holds the open connections keyed by their address in memory, together with a
 * count per network address, bounds admissions with both, and wakes waitUntilEmpty when removal
 * leaves it empty.
 */
#include "server/TcpConnection.h"

#include "platform/Sockets.h"

#include <algorithm>

namespace zelta::server {

TcpConnection::TcpConnection(boost::asio::ip::tcp::socket socket)
    : socket_(std::move(socket)), handle_(socket_.native_handle()) {}

void TcpConnection::interrupt() {
    // Set before taking the lock, so abandoned() reports true at once, without waiting for the
    // mutex.
    interrupted_ = true;
    std::lock_guard lock(mutex_);
    // The socket object belongs to the session's thread; shutting down its descriptor is safe
    // from here as long as it is not closed, which the lock guarantees.
    if (!closed_)
        platform::shutdownBoth(handle_);
}

bool TcpConnection::abandoned() const {
    return interrupted_ || platform::peerClosed(handle_);
}

void TcpConnection::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void TcpConnection::linePending(std::chrono::steady_clock::time_point since) noexcept {
    // A clock that reads 0 is one tick later: 0 means no line.
    lineSince_ = std::max<std::chrono::steady_clock::rep>(since.time_since_epoch().count(), 1);
}

void TcpConnection::lineDone() noexcept {
    lineSince_ = 0;
}

bool TcpConnection::interruptIfLineOverdue(std::chrono::steady_clock::time_point now,
                                           std::chrono::steady_clock::duration limit) {
    const auto since = lineSince_.load();
    // A count of 0 means no line is waiting. Example: since 1000, now 1500, limit 400 gives 500 >
    // 400, so the connection is interrupted; a wait of exactly the limit is not overdue.
    if (since == 0 || now.time_since_epoch().count() - since <= limit.count())
        return false;
    lineOverdue_ = true;
    interrupt();
    return true;
}

Admission ConnectionRegistry::add(std::shared_ptr<TcpConnection> connection,
                                  const std::string& address, std::size_t total,
                                  std::size_t perAddress) {
    std::lock_guard lock(mutex_);
    if (connections_.size() >= total)
        return Admission::TooManyInAll;
    // operator[] creates a zero count for an address not seen before; the total is checked first,
    // so a rejection for the total adds no entry.
    std::size_t& fromAddress = byAddress_[address];
    if (perAddress != 0 && fromAddress >= perAddress) {
        if (fromAddress == 0)
            byAddress_.erase(address);
        return Admission::TooManyFromAddress;
    }
    ++fromAddress;
    // The key is read before the shared pointer is moved into Held, which leaves `connection`
    // empty.
    const TcpConnection* key = connection.get();
    connections_.emplace(key, Held{std::move(connection), address});
    return Admission::Admitted;
}

bool ConnectionRegistry::remove(const TcpConnection* connection) {
    std::lock_guard lock(mutex_);
    const auto found = connections_.find(connection);
    if (found != connections_.end()) {
        const auto address = byAddress_.find(found->second.address);
        // Entries are dropped when their count reaches zero, so byAddress_ holds only addresses
        // with open connections.
        if (address != byAddress_.end() && --address->second == 0)
            byAddress_.erase(address);
        connections_.erase(found);
    }
    // An unknown pointer also reports true and wakes the waiters when the registry is empty.
    if (!connections_.empty())
        return false;
    empty_.notify_all();
    return true;
}

void ConnectionRegistry::interruptAll() {
    std::lock_guard lock(mutex_);
    // Each interrupt takes the connection's own mutex while the registry's is held: registry
    // first, then connection.
    for (const auto& [key, held] : connections_)
        held.connection->interrupt();
}

void ConnectionRegistry::interruptOverdueLines(std::chrono::steady_clock::duration limit) {
    // Read once before the lock, so every connection is judged at the same instant.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (const auto& [key, held] : connections_)
        held.connection->interruptIfLineOverdue(now, limit);
}

void ConnectionRegistry::waitUntilEmpty() {
    std::unique_lock lock(mutex_);
    empty_.wait(lock, [&] { return connections_.empty(); });
}

std::size_t ConnectionRegistry::size() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

} // namespace zelta::server
