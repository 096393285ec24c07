#pragma once
// The least a line-based client can do: a blocking TCP socket that writes bytes as given and
// hands back each reply line without parsing it. The peers are measured through it so that
// the client's own work weighs as little as possible in the ratios.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::bench {

class RawLineClient {
public:
    // Connects to host:port with Nagle's algorithm off. Throws std::runtime_error.
    RawLineClient(const std::string& host, std::uint16_t port);
    ~RawLineClient();
    RawLineClient(const RawLineClient&) = delete;
    RawLineClient& operator=(const RawLineClient&) = delete;

    void send(std::string_view bytes);
    // The next line without its LF; valid until the next call. Throws when the server closes.
    std::string_view readLine();
    // Reads whatever has arrived (waiting for at least one byte) and returns the number of
    // complete lines in it, which are then dropped.
    std::size_t countLines();

private:
    void receive();
    // Where the next LF from scan_ on is, or end_ when none has arrived.
    std::size_t findLineEnd() const;

    int socket_ = -1;
    std::vector<char> buffer_; // bytes received up to end_; beyond it, room for the next read
    std::size_t end_ = 0;
    std::size_t start_ = 0; // where the unread data begins
    std::size_t scan_ = 0;  // where the search for the next LF goes on
};

} // namespace zelta::bench
