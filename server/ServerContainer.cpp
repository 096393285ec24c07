#include "server/ServerContainer.h"

#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/Listener.h"
#include "server/MemoryRelease.h"
#include "server/RpcSession.h"
#include "server/SessionLoop.h"
#include "server/TcpConnection.h"
#include "server/ThreadPool.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zelta::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t poolSize = 10;
constexpr int bufferBytes = 32 * 1024;

std::shared_ptr<const Catalogue> buildCatalogue(const std::function<RemoteClass()>& getClass) {
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->add(adminClass(*catalogue));
    catalogue->add(metadataClass(*catalogue));
    catalogue->add(getClass());
    return catalogue;
}

void tune(tcp::socket& socket, const KeepAliveOptions& keepAlive) {
    enableKeepAlive(socket, keepAlive);
    // Small replies leave at once. Requests are read through the transport's 32 KiB buffer;
    // the kernel's send buffer is left to grow by itself: held at 32 KiB, a data packet of
    // megabytes left in dozens of pieces, each waiting for the session's thread to run again.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::receive_buffer_size(bufferBytes), ignored);
}

// The terminal's address and its address and port as the log names it.
struct Peer {
    std::string address;
    std::string name;
};

Peer peerOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return {"", "an unknown address"};
    auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = address.to_v6().to_v4();
    const std::string host = address.to_string();
    return {host, (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(peer.port())};
}

class ConnectionContext final : public SessionContext {
public:
    ConnectionContext(const TcpConnection& connection, std::string address)
        : connection_(connection), address_(std::move(address)) {}
    const std::string& address() const override { return address_; }
    bool abandoned() const override { return connection_.abandoned(); }

private:
    const TcpConnection& connection_;
    std::string address_;
};

} // namespace

// What exists while the server is started: the listener with its accept thread, the
// catalogue and the open connections.
struct RunningServer {
    asio::io_context io;
    std::shared_ptr<const Catalogue> catalogue;
    ConnectionRegistry connections;
    std::optional<Listener> listener;
    std::thread acceptThread;

    // Stops accepting, ends every connection and waits until every session has ended.
    ~RunningServer() {
        io.stop();
        if (acceptThread.joinable())
            acceptThread.join();
        if (listener)
            listener->close();
        connections.interruptAll();
        connections.waitUntilEmpty();
    }
};

struct ServerContainer::Impl {
    Impl(std::function<RemoteClass()> getClass, const ContainerOptions& options)
        : getClass(std::move(getClass)), maxLine(options.maxLineBytes), port(options.port),
          store(options.idempotency), events(options.events), keepAlive(options.keepAlive) {}

    void accepted(RunningServer& run, tcp::socket socket);
    void serve(RunningServer& run, std::shared_ptr<TcpConnection> connection, Peer peer);

    const std::function<RemoteClass()> getClass;
    const std::size_t maxLine;
    std::atomic<std::int32_t> port;
    std::atomic<bool> started{false};
    std::atomic<std::uint16_t> listening{0};
    IdempotencyStore store;
    ServerEvents* const events;
    const KeepAliveOptions keepAlive;
    std::mutex control; // start and stop, one at a time
    // Holds the sessions' sockets and is never run: the session's thread uses its socket with
    // blocking calls only. It goes after the pool has joined every session's thread, so a
    // session may drop its socket after Stop has returned.
    asio::io_context sessionSockets;
    ThreadPool pool{poolSize};
    // Last, so that it goes first: it waits for the sessions that use the members above.
    std::unique_ptr<RunningServer> running;
};

void ServerContainer::Impl::accepted(RunningServer& run, tcp::socket socket) {
    tune(socket, keepAlive);
    Peer peer = peerOf(socket);
    auto connection = std::make_shared<TcpConnection>(std::move(socket));
    run.connections.add(connection);
    try {
        pool.submit([this, &run, connection, peer = std::move(peer)]() mutable {
            serve(run, std::move(connection), std::move(peer));
        });
    } catch (const std::exception&) {
        // No thread for it: the client sees its connection closed.
        connection->close();
        run.connections.remove(connection.get());
    }
}

void ServerContainer::Impl::serve(RunningServer& run, std::shared_ptr<TcpConnection> connection,
                                  Peer peer) {
    SessionTrace trace{events, std::move(peer.name), 0, std::move(peer.address)};
    const auto since = std::chrono::steady_clock::now();
    notify(events, [&](ServerEvents& e) { e.terminalConnected(trace.peer); });
    // The session ends in this order: its instances, then the socket, then the registry entry
    // that Stop waits for (so that nothing is reported once Stop has returned).
    struct Leave {
        RunningServer& run;
        TcpConnection& connection;
        SessionTrace& trace;
        std::chrono::steady_clock::time_point since;
        bool vanished = false;
        ~Leave() {
            connection.close();
            notify(trace.events, [this](ServerEvents& e) {
                const auto connected = std::chrono::steady_clock::now() - since;
                if (vanished)
                    e.terminalVanished(trace.peer, connected, trace.calls);
                else
                    e.terminalDisconnected(trace.peer, connected, trace.calls);
            });
            if (run.connections.remove(&connection))
                returnFreedMemory();
        }
    } leave{run, *connection, trace, since};
    try {
        const ConnectionContext context(*connection, trace.address);
        RpcSession rpc(run.catalogue, &store, &trace, &context);
        // Keep-alive probes or an unacknowledged reply ran out: the terminal is gone.
        leave.vanished = serveSession(*connection, rpc, maxLine) == boost::system::errc::timed_out;
    } catch (const std::exception& failure) {
        // Out of memory, say: this session ends, the server goes on.
        notify(events, [&](ServerEvents& e) { e.sessionFailed(trace.peer, failure.what()); });
    }
}

ServerContainer::ServerContainer(std::function<RemoteClass()> getClass, ContainerOptions options)
    : impl_(std::make_unique<Impl>(std::move(getClass), options)) {
    if (options.autoStart)
        start();
}

ServerContainer::~ServerContainer() {
    try {
        stop();
    } catch (...) {
    }
}

void ServerContainer::start() {
    std::lock_guard lock(impl_->control);
    if (impl_->started)
        return;
    auto run = std::make_unique<RunningServer>();
    const auto port = static_cast<std::uint16_t>(impl_->port.load() & 0xFFFF);
    run->listener.emplace(run->io, port);
    run->catalogue = buildCatalogue(impl_->getClass);
    RunningServer& r = *run;
    r.listener->accept(impl_->sessionSockets,
                       [this, &r](tcp::socket socket) { impl_->accepted(r, std::move(socket)); });
    r.acceptThread = std::thread([&r] { r.io.run(); });
    impl_->listening = r.listener->port();
    impl_->running = std::move(run);
    impl_->started = true;
    notify(impl_->events, [this](ServerEvents& e) { e.serverStarted(impl_->listening); });
}

void ServerContainer::stop() {
    std::lock_guard lock(impl_->control);
    if (!impl_->started)
        return;
    impl_->started = false;
    impl_->listening = 0;
    impl_->running.reset();
    notify(impl_->events, [](ServerEvents& e) { e.serverStopped(); });
}

bool ServerContainer::started() const {
    return impl_->started;
}

std::int32_t ServerContainer::port() const {
    return impl_->port;
}

void ServerContainer::setPort(std::int32_t port) {
    impl_->port = port;
}

std::uint16_t ServerContainer::listeningPort() const {
    return impl_->listening;
}

} // namespace zelta::server
