#pragma once
// The physical floor: a plain TCP server on the loopback that answers every line it receives
// with a fixed reply line, one write per reply, a thread per connection, and nothing else.
// Given work for each line (a direct read of the database, say), it does that first: the
// least any server could do for that call.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelta::bench {

class EchoPeer {
public:
    // `reply` is sent, followed by LF, for each line received, after `work` (if any) has run.
    explicit EchoPeer(std::string reply, std::function<void()> work = {});
    ~EchoPeer(); // closes every connection and waits for its thread
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void acceptLoop();
    void serve(int connection);

    const std::string reply_;
    const std::function<void()> work_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace zelta::bench
