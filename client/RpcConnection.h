#pragma once
// One terminal connection to the server: JSON-RPC 2.0 requests and replies, one JSON text per
// line, over TCP. Used by zelta-term, the tests and the load driver.
//
//     zelta::client::RpcConnection con("localhost", 211);
//     auto text = con.call("TServerMethods1.EchoString", {"abc"}); // "abc - Port: 211"
//
// Every wait (connecting, writing, reading one reply) is bounded by the connection's timeout.
// Not thread-safe: one thread uses a connection at a time.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::client {

struct Request {
    std::string method;         // remote name, "Class.Method"
    boost::json::value params;  // an array in interface order, an object by name, or null
    std::string idempotencyKey; // sent as "idempotencyKey" when not empty
};

// One reply as the server sent it.
struct Reply {
    boost::json::value id;
    bool ok = false;
    boost::json::value result; // when ok
    int code = 0;              // when not ok: the error's code, message and data
    std::string message;
    boost::json::value data; // null when the error had none

    // The result, or throws RemoteCallError with the server's code, message and data.
    const boost::json::value& value() const;
};

class RpcConnection {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    // Connects to host:port (a name, an IPv4 or an IPv6 address, with or without brackets),
    // trying each address the name resolves to. Nagle's algorithm is switched off. Throws
    // ConnectionError naming host and port when no address accepts within `timeout`.
    RpcConnection(std::string_view host, std::uint16_t port,
                  std::chrono::milliseconds timeout = defaultTimeout);
    ~RpcConnection();
    RpcConnection(RpcConnection&&) noexcept;
    RpcConnection& operator=(RpcConnection&&) noexcept;

    // "host:port" as given, for messages.
    const std::string& address() const;
    std::chrono::milliseconds timeout() const;
    void setTimeout(std::chrono::milliseconds timeout);

    // Sends one request and waits for its reply. Returns the result; throws RemoteCallError
    // on an error reply, ConnectionError when the connection fails or the reply is not the
    // answer to this request.
    boost::json::value call(std::string_view method, boost::json::value params = nullptr,
                            std::string_view idempotencyKey = {});

    // Pipelining: sends every request before reading, then returns the replies in the order
    // of the requests (writing and reading overlap, so any number of requests is safe).
    // Error replies are returned, not thrown.
    std::vector<Reply> pipeline(std::span<const Request> requests);

    // Sends a request without waiting; returns the id it carries. Read its reply with
    // receive(). For many requests at once prefer pipeline(): a client that only writes can
    // fill both directions' buffers.
    std::int64_t send(const Request& request);
    // Reads the next reply line, whatever its id.
    Reply receive();

    // Sends a notification (a request without id): it runs, and no reply comes.
    void notify(std::string_view method, boost::json::value params = nullptr);

    // Raw lines, for tests and scripts. sendLine appends the LF. readLine returns the next
    // line without its LF (and CR), or nothing once the server has closed the connection;
    // throws TimeoutError when no full line arrives in time.
    void sendLine(std::string_view line);
    std::optional<std::string> readLine();
    // Closes the sending direction only: the server sees the end of the requests and still
    // sends the replies it owes.
    void shutdownSend();

    // Copies the lines `in` delivers to the server and every line the server sends to `out`,
    // both at once, until the server closes the connection. At the end of `in` the sending
    // direction is closed; the server is then given the timeout to answer what it still owes
    // and close. Throws TimeoutError if it does not, ConnectionError if it closes before all
    // of `in` was sent. `in` must outlive the program's use of it: when the server closes
    // first, the thread reading it is left waiting for its next line.
    void relay(std::istream& in, std::ostream& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The JSON text of a request line (without the LF).
std::string requestLine(const Request& request, std::optional<std::int64_t> id);

} // namespace zelta::client
