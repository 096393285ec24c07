#pragma once
// One accepted TCP connection, and the set of a running server's open connections.

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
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

    // From the session's thread: part of a request line has been waiting for its line end
    // since `since`; or nothing waits.
    void linePending(std::chrono::steady_clock::time_point since) noexcept;
    void lineDone() noexcept;
    // From any thread: interrupts the connection when a line has waited longer than `limit`
    // at `now`; true when it did.
    bool interruptIfLineOverdue(std::chrono::steady_clock::time_point now,
                                std::chrono::steady_clock::duration limit);
    // Whether the connection was interrupted for a line that did not come in time.
    bool lineOverdue() const noexcept { return lineOverdue_; }

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::atomic<bool> interrupted_{false};
    boost::asio::ip::tcp::socket socket_;
    const boost::asio::ip::tcp::socket::native_handle_type handle_;
    // The steady clock's count when the waiting line's first byte came, 0 for none.
    std::atomic<std::chrono::steady_clock::rep> lineSince_{0};
    std::atomic<bool> lineOverdue_{false};
};

// Why a connection was not admitted.
enum class Admission {
    Admitted,
    TooManyInAll,       // the server holds as many connections as it may
    TooManyFromAddress, // the connection's address holds as many as one address may
};

class ConnectionRegistry {
public:
    // Adds the connection when the bounds allow it: at most `total` connections in all and,
    // when `perAddress` is not zero, at most that many from `address`.
    Admission add(std::shared_ptr<TcpConnection> connection, const std::string& address,
                  std::size_t total, std::size_t perAddress);
    // Returns true when it was the last one.
    bool remove(const TcpConnection* connection);
    void interruptAll();
    // Interrupts every connection whose waiting line is older than `limit`.
    void interruptOverdueLines(std::chrono::steady_clock::duration limit);
    void waitUntilEmpty();
    std::size_t size() const;

private:
    struct Held {
        std::shared_ptr<TcpConnection> connection;
        std::string address;
    };
    mutable std::mutex mutex_;
    std::condition_variable empty_;
    std::unordered_map<const TcpConnection*, Held> connections_;
    std::unordered_map<std::string, std::size_t> byAddress_;
};

} // namespace zelta::server
