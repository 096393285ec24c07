#pragma once
// One accepted TCP connection, and the set of a running server's open connections.

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zelta::server {

class TcpConnection {
public:
    explicit TcpConnection(boost::asio::ip::tcp::socket socket);
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // For the session's thread only.
    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // From any thread: ends both directions, so a read or write in progress on the session's
    // thread returns at once. The session then closes the connection itself.
    void interrupt();
    // From the session's thread: the terminal closed or reset the connection, or it was
    // interrupted. Reads nothing and does not wait.
    bool abandoned() const;
    // From the session's thread: closes the socket.
    void close();

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::atomic<bool> interrupted_{false};
    boost::asio::ip::tcp::socket socket_;
    const boost::asio::ip::tcp::socket::native_handle_type handle_;
};

class ConnectionRegistry {
public:
    void add(std::shared_ptr<TcpConnection> connection);
    // Returns true when it was the last one.
    bool remove(const TcpConnection* connection);
    void interruptAll();
    void waitUntilEmpty();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable empty_;
    std::unordered_map<const TcpConnection*, std::shared_ptr<TcpConnection>> connections_;
};

} // namespace zelta::server
