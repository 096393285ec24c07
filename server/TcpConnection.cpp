#include "server/TcpConnection.h"

#include "platform/Sockets.h"

namespace zelta::server {

TcpConnection::TcpConnection(boost::asio::ip::tcp::socket socket)
    : socket_(std::move(socket)), handle_(socket_.native_handle()) {}

void TcpConnection::interrupt() {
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

void ConnectionRegistry::add(std::shared_ptr<TcpConnection> connection) {
    std::lock_guard lock(mutex_);
    const TcpConnection* key = connection.get();
    connections_.emplace(key, std::move(connection));
}

bool ConnectionRegistry::remove(const TcpConnection* connection) {
    std::lock_guard lock(mutex_);
    connections_.erase(connection);
    if (!connections_.empty())
        return false;
    empty_.notify_all();
    return true;
}

void ConnectionRegistry::interruptAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [key, c] : connections_)
        c->interrupt();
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
