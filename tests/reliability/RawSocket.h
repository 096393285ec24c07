#pragma once
// A bare blocking TCP socket to the server on 127.0.0.1: for storms of connections, where a
// full terminal client per connection would cost more than the server under test.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::reliability {

class RawSocket {
public:
    // Throws std::system_error when the connection is refused.
    explicit RawSocket(std::uint16_t port);
    // From `from`, another loopback address ("127.0.0.2"): a device with an address of its own.
    RawSocket(std::uint16_t port, const std::string& from);
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&&) = delete;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    void send(std::string_view bytes);
    // The next line without its LF; nothing when the server closed the connection or no line
    // came within `limit`.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Closes with a reset instead of an orderly end, as a terminal that loses its network
    // looks to the server once the network comes back.
    void reset();

private:
    int fd_ = -1;
    std::string buffered_;
};

} // namespace zelta::reliability
