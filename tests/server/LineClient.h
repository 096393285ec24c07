#pragma once
// A plain blocking TCP client for the server's tests: sends raw lines, reads reply lines.
// Reads give up after a limit so a broken server fails a test instead of hanging it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::server::test {

class LineClient {
public:
    // Connects to 127.0.0.1 (or ::1) at `port`; throws std::runtime_error when refused.
    explicit LineClient(std::uint16_t port, bool ipv6 = false);
    // Connects to 127.0.0.1 at `port` from `from`, another loopback address (127.0.0.2, say):
    // a terminal with an address of its own.
    LineClient(std::uint16_t port, const std::string& from);
    LineClient(std::uint16_t port, const char* from) : LineClient(port, std::string(from)) {}
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Sends the bytes as they are (add the "\n" yourself).
    void send(std::string_view bytes);
    // The next reply line without its LF; nullopt when the server closed the connection.
    std::optional<std::string> readLine(std::chrono::seconds limit = std::chrono::seconds(30));
    // True when the server has closed the connection (after any bytes still unread).
    bool closedByServer(std::chrono::seconds limit = std::chrono::seconds(30));
    void close();
    // Bytes read but not yet handed out as a line.
    std::size_t bufferedBytes() const { return buffered_.size(); }
    // The port of the client's own end of the connection.
    std::uint16_t localPort() const;

    // Sends one request and returns its parsed reply.
    boost::json::value request(std::string_view line);
    // Calls `method` with `params` (JSON text) and returns the reply's "result", or throws
    // std::runtime_error with the error's message.
    boost::json::value call(std::string_view method, std::string_view params = "[]");

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
    std::string buffered_;
};

// True when something listens on 127.0.0.1:port.
bool canConnect(std::uint16_t port);

} // namespace zelta::server::test
