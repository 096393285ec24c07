/*
 * Runs the echo peer. The constructor binds a loopback listener to a port the system picks and
 * starts the accept thread. That thread starts one serving thread per connection and records its
 * socket under the mutex. The destructor stops things in order: the listener first, so accept
 * returns, then every connection, so each recv returns; only then does it join the threads and
 * close the sockets.
 */
#include "bench/load/EchoPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace zelta::bench {

EchoPeer::EchoPeer(std::string reply, std::function<void()> work)
    : reply_(std::move(reply) + "\n"), work_(std::move(work)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose one, and getsockname reads the chosen port back
    // into address.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string problem = std::strerror(errno);
        ::close(listener_);
        throw std::runtime_error("The echo peer could not listen: " + problem);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

EchoPeer::~EchoPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has joined, connections_ and threads_ no longer grow while they are walked
    // below.
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (int c : connections_)
            ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : threads_)
        t.join();
    // Sockets are closed only after their threads have ended, so no thread is still using a closed
    // descriptor.
    for (int c : connections_)
        ::close(c);
}

void EchoPeer::acceptLoop() {
    for (;;) {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) {
            // Interrupted or aborted accepts are retried. Any other error, such as the one after
            // the destructor's shutdown, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // shut down
        }
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex_);
        connections_.push_back(c);
        threads_.emplace_back([this, c] { serve(c); });
    }
}

void EchoPeer::serve(int connection) {
    char buffer[32 * 1024];
    for (;;) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // One reply per LF received: a read holding three LFs gives three replies. Text after the
        // last LF is dropped, and its LF is counted when a later read brings it.
        for (std::string_view chunk(buffer, static_cast<std::size_t>(n));;) {
            const std::size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos)
                break;
            chunk.remove_prefix(lf + 1);
            if (work_) {
                try {
                    work_();
                } catch (const std::exception&) {
                    return; // the client sees the connection close, and reports it
                }
            }
            for (std::string_view out = reply_; !out.empty();) {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a partial send is
                // continued from where it stopped.
                const ssize_t sent = ::send(connection, out.data(), out.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent <= 0)
                    return;
                out.remove_prefix(static_cast<std::size_t>(sent));
            }
        }
    }
}

} // namespace zelta::bench
