#pragma once
// The server container: the remote-method server, its TCP transport and the server class
// that names the session class. The program creates one; tests create as many as they like.

#include "server/IdempotencyStore.h"
#include "server/KeepAlive.h"
#include "server/RemoteClass.h"
#include "server/ServerEvents.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zelta::server {

struct ContainerOptions {
    std::int32_t port = 211; // the transport's Port; the listener takes its low 16 bits
    bool autoStart = true;   // start as soon as the container is constructed
    // A request line longer than this gets "Request too large" and the connection closes.
    std::size_t maxLineBytes = std::size_t{64} * 1024 * 1024;
    // Replies kept for requests that carry an idempotency key. The store lives as long as the
    // container: keys outlive a stop and start, and with a journal the process too.
    IdempotencyOptions idempotency;
    // Told about starts, stops, terminals and error replies (may be null). It must outlive the
    // container.
    ServerEvents* events = nullptr;
    // Probes that end the session of a terminal that vanished (see KeepAlive.h).
    KeepAliveOptions keepAlive;

    // Connections served at once, from all terminals together and from one address; past
    // either, a new connection gets one refusal line and is closed. Each connection has a
    // thread of its own for its whole life, so these bound the threads too. The total is
    // lowered to what the process's open-file limit leaves room for.
    std::size_t maxConnections = 2000;
    std::size_t maxConnectionsPerAddress = 32;
    // Connections from this machine itself (loopback addresses) count toward the total only:
    // the programs beside the server (the load driver, an operator's script) are no device on
    // the restaurant's network. Tests of the bound per address turn this off.
    bool loopbackCountsPerAddress = false;
    // A request line must be complete (its line end received) within this time of its first
    // byte, or its connection is closed; the time spent running the requests before it does not
    // count. A terminal idle between whole requests keeps its connection.
    std::chrono::steady_clock::duration lineTime = std::chrono::seconds(60);
    // What all connections together may hold of request lines still waiting for their line
    // end, beyond the first 64 KiB of each (LineFramer::freeBytes). A line that does not fit
    // gets a "Server busy" error and its connection closes.
    std::size_t partialLineBudget = std::size_t{256} * 1024 * 1024;
    // Requests in one batch at most (past it the batch is refused whole, -32600), and the bytes
    // of a batch's replies past which its remaining requests do not run (-32000 each).
    std::size_t maxBatchEntries = 1000;
    std::size_t maxBatchReplyBytes = std::size_t{64} * 1024 * 1024;
};

class ServerContainer {
public:
    // `getClass` is the server class's GetClass hook: called once per start, it returns the
    // session class whose methods the catalogue offers.
    ServerContainer(std::function<RemoteClass()> getClass, ContainerOptions options = {});
    ~ServerContainer(); // stops the server first

    ServerContainer(const ServerContainer&) = delete;
    ServerContainer& operator=(const ServerContainer&) = delete;

    // Does nothing when started. Throws std::runtime_error on failure ("Could not bind
    // socket. Address and port are already in use." when the port is taken); the server
    // then stays stopped.
    void start();
    // Does nothing when stopped. Closes the listeners and every connection, and returns
    // when every session has ended (a call in progress runs to its end first).
    void stop();
    bool started() const;

    // The transport's Port, read and written whole from any thread.
    std::int32_t port() const;
    void setPort(std::int32_t port);
    // The TCP port actually listened on while started (useful with Port 0), else 0.
    std::uint16_t listeningPort() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zelta::server
