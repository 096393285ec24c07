/*
 * Implements the test client's blocking TCP connection over its own io_context. The constructors
 * connect synchronously and turn any error into std::runtime_error, and send writes every byte
 * before returning. readLine hands out LF-ended lines from buffered_, reading more through a timed
 * asynchronous read only when no whole line is buffered. request and call build on readLine to
 * send one JSON-RPC line and parse its reply, and canConnect probes a port by constructing a
 * client.
 */
#include "LineClient.h"

#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include <stdexcept>

namespace zelta::server::test {

namespace json = boost::json;

LineClient::LineClient(std::uint16_t port, bool ipv6) {
    namespace ip = boost::asio::ip;
    // The chosen address family also decides which protocol the socket opens with when connect
    // opens it.
    const ip::address loopback =
        ipv6 ? ip::address(ip::address_v6::loopback()) : ip::address(ip::address_v4::loopback());
    boost::system::error_code ec;
    socket_.connect({loopback, port}, ec);
    if (ec)
        throw std::runtime_error("connect: " + ec.message());
}

LineClient::LineClient(std::uint16_t port, const std::string& from) {
    namespace ip = boost::asio::ip;
    boost::system::error_code ec;
    // The socket is opened explicitly because bind needs an open socket before connect; port 0
    // lets the system pick the local port, and each step runs only if the one before succeeded.
    socket_.open(ip::tcp::v4(), ec);
    if (!ec)
        socket_.bind({ip::make_address_v4(from), 0}, ec);
    if (!ec)
        socket_.connect({ip::address_v4::loopback(), port}, ec);
    if (ec)
        throw std::runtime_error("connect from " + from + ": " + ec.message());
}

LineClient::~LineClient() {
    // Close errors are ignored, so the destructor does not throw.
    close();
}

void LineClient::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

std::uint16_t LineClient::localPort() const {
    boost::system::error_code ec;
    // With the error_code overload a failure yields a default endpoint, so the port is 0 instead
    // of an exception.
    return socket_.local_endpoint(ec).port();
}

void LineClient::send(std::string_view bytes) {
    boost::system::error_code ec;
    // asio::write keeps writing until every byte is sent or an error occurs.
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec)
        throw std::runtime_error("send: " + ec.message());
}

std::optional<std::string> LineClient::readLine(std::chrono::seconds limit) {
    // The deadline is fixed once, so the limit covers the whole call and not each read.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto lf = buffered_.find('\n');
        if (lf != std::string::npos) {
            // Only the LF is dropped; a CR before it stays in the line.
            std::string line = buffered_.substr(0, lf);
            buffered_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A timeout throws instead of returning nullopt, so a silent server is told apart from one
        // that closed.
        if (left.count() <= 0)
            throw std::runtime_error("no reply line in time");
        char chunk[65536];
        bool done = false;
        boost::system::error_code ec;
        std::size_t n = 0;
        // The handler writes into these locals by reference; the round does not end before it has
        // run, because an unfinished read is cancelled and drained below.
        socket_.async_read_some(boost::asio::buffer(chunk),
                                [&](boost::system::error_code e, std::size_t got) {
                                    ec = e;
                                    n = got;
                                    done = true;
                                });
        // restart is needed because the previous round left io_ stopped, and without it run_for
        // would return at once.
        io_.restart();
        io_.run_for(left);
        if (!done) { // nothing in time: the next round says so, unless it came meanwhile
            boost::system::error_code ignored;
            // After cancel, run() waits for the handler, which reports either operation_aborted or
            // data that arrived in the meantime.
            socket_.cancel(ignored);
            io_.restart();
            io_.run();
        }
        // An aborted read loops back, and the deadline check there then throws.
        if (ec == boost::asio::error::operation_aborted)
            continue;
        if (ec)
            return std::nullopt; // closed, or reset
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool LineClient::closedByServer(std::chrono::seconds limit) {
    try {
        // Lines still unread are read and discarded until the close shows up; a timeout, thrown as
        // runtime_error, means the connection stayed open.
        while (readLine(limit)) {
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

json::value LineClient::request(std::string_view line) {
    // The LF is added here; parsing uses the whole reply line.
    send(std::string(line) + "\n");
    auto reply = readLine();
    if (!reply)
        throw std::runtime_error("the server closed the connection");
    return json::parse(*reply);
}

json::value LineClient::call(std::string_view method, std::string_view params) {
    // The id is always 1, and params is spliced in as raw JSON text, e.g. call("TTest.Echo",
    // "[\"a\"]").
    json::value reply = request(R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) +
                                R"(","params":)" + std::string(params) + "}");
    if (const json::value* error = reply.as_object().if_contains("error"))
        throw std::runtime_error(std::string(error->at("message").as_string()));
    // Reached only when the reply has no "error" member; at throws if "result" is missing too.
    return reply.at("result");
}

bool canConnect(std::uint16_t port) {
    try {
        // Only IPv4 loopback is probed, and the probe's destructor closes the connection at once.
        LineClient probe(port);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace zelta::server::test
