#include "server/ServerContainer.h"

#include "platform/OpenFiles.h"
#include "protocol/Words.h"
#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/LargeLineTurn.h"
#include "server/LineBudget.h"
#include "server/Listener.h"
#include "server/MemoryRelease.h"
#include "server/RpcSession.h"
#include "server/SessionLoop.h"
#include "server/TcpConnection.h"
#include "server/ThreadPool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace zelta::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t poolSize = 10;
constexpr auto refusalReportEvery = std::chrono::seconds(10);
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

// The connections the server takes at most: the option, within what the open-file limit
// leaves room for (a socket each, and one more for a session's database connection, beside
// the program's own files).
std::size_t connectionsWithin(std::size_t openFiles, const ContainerOptions& options) {
    constexpr std::size_t programsOwn = 128;
    if (openFiles == platform::unlimitedOpenFiles)
        return options.maxConnections;
    const std::size_t room = openFiles > programsOwn ? (openFiles - programsOwn) / 2 : 1;
    return std::max<std::size_t>(1, std::min(options.maxConnections, room));
}

} // namespace

// What exists while the server is started: the listener with its accept thread, the
// catalogue and the open connections.
struct RunningServer {
    asio::io_context io;
    std::shared_ptr<const Catalogue> catalogue;
    ConnectionRegistry connections;
    std::size_t maxConnections = 0; // in force: the option, within the open-file limit
    std::optional<Listener> listener;
    std::thread acceptThread;
    // On the accept thread: closes the connections whose request line did not come in time.
    asio::steady_timer lineWatch{io};
    // On the accept thread: refusals reported per address, so that a device opening
    // connection after connection does not flood the log: the first, then one every
    // `refusalReportEvery` with the number refused meanwhile.
    struct Refusals {
        std::chrono::steady_clock::time_point reported;
        std::size_t unreported = 0;
    };
    std::unordered_map<std::string, Refusals> refusals;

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

// What a connection from an address gets when the bounds leave no room for it: the message,
// and in the error's data which bound it met and its number, for programs to tell them apart.
struct Refusal {
    std::string message;
    std::string_view limit;
    std::size_t max;
};

struct ServerContainer::Impl {
    Impl(std::function<RemoteClass()> getClass, const ContainerOptions& options)
        : getClass(std::move(getClass)), maxLine(options.maxLineBytes), port(options.port),
          store(options.idempotency, options.events), events(options.events),
          keepAlive(options.keepAlive), options(options), partialLines(options.partialLineBudget) {}

    void accepted(RunningServer& run, tcp::socket socket);
    void refuse(RunningServer& run, tcp::socket& socket, const Peer& peer, const Refusal& refusal);
    void watchLines(RunningServer& run);
    void serve(RunningServer& run, std::shared_ptr<TcpConnection> connection, Peer peer);

    const std::function<RemoteClass()> getClass;
    const std::size_t maxLine;
    std::atomic<std::int32_t> port;
    std::atomic<bool> started{false};
    std::atomic<std::uint16_t> listening{0};
    IdempotencyStore store;
    ServerEvents* const events;
    const KeepAliveOptions keepAlive;
    const ContainerOptions options;
    LineBudget partialLines;
    LargeLineTurn largeLines;
    std::mutex control; // start and stop, one at a time
    // Holds the sessions' sockets and is never run: the session's thread uses its socket with
    // blocking calls only. It goes after the pool has joined every session's thread, so a
    // session may drop its socket after Stop has returned.
    asio::io_context sessionSockets;
    ThreadPool pool{poolSize};
    // Last, so that it goes first: it waits for the sessions that use the members above.
    std::unique_ptr<RunningServer> running;
};

static Refusal refusal(Admission why, const RunningServer& run, const ContainerOptions& options,
                       const std::string& address) {
    if (why == Admission::TooManyFromAddress)
        return {"Too many connections from " + address + ": at most " +
                    std::to_string(options.maxConnectionsPerAddress) +
                    " from one address. Close connections this device no longer uses, then "
                    "connect again.",
                "connections from one address", options.maxConnectionsPerAddress};
    return {"Too many connections: the server serves at most " +
                std::to_string(run.maxConnections) + " at once. Connect again in a moment.",
            "connections at once", run.maxConnections};
}

void ServerContainer::Impl::refuse(RunningServer& run, tcp::socket& socket, const Peer& peer,
                                   const Refusal& refusal) {
    // One line, written without waiting (a fresh connection's send buffer takes it whole),
    // then our side closes: the accept thread never blocks on a refused terminal.
    const boost::json::object error{
        {"code", protocol::code::operationFailed},
        {"message", refusal.message},
        {"data", boost::json::object{{protocol::data::limit, refusal.limit},
                                     {protocol::data::max, refusal.max}}}};
    const std::string line =
        R"({"jsonrpc":"2.0","id":null,"error":)" + boost::json::serialize(error) + "}\n";
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(line), ignored);
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
    socket.close(ignored);
    const auto now = std::chrono::steady_clock::now();
    if (run.refusals.size() > 4096)
        std::erase_if(run.refusals,
                      [&](const auto& r) { return now - r.second.reported > refusalReportEvery; });
    auto [found, first] = run.refusals.try_emplace(peer.address);
    RunningServer::Refusals& refused = found->second;
    if (!first && now - refused.reported < refusalReportEvery) {
        ++refused.unreported;
        return;
    }
    std::string reported = refusal.message;
    if (refused.unreported)
        reported += " (" + std::to_string(refused.unreported) +
                    " more refused from this address since the last report)";
    refused = {now, 0};
    notify(events, [&](ServerEvents& e) { e.connectionRefused(peer.name, reported); });
}

void ServerContainer::Impl::watchLines(RunningServer& run) {
    // Often enough that a line is closed within a second or so of its time.
    const auto every = std::clamp<std::chrono::steady_clock::duration>(
        options.lineTime / 10, std::chrono::milliseconds(10), std::chrono::seconds(1));
    run.lineWatch.expires_after(every);
    run.lineWatch.async_wait([this, &run](const boost::system::error_code& ec) {
        if (ec)
            return;
        run.connections.interruptOverdueLines(options.lineTime);
        watchLines(run);
    });
}

void ServerContainer::Impl::accepted(RunningServer& run, tcp::socket socket) {
    Peer peer = peerOf(socket);
    const bool loopback = peer.address.rfind("127.", 0) == 0 || peer.address == "::1";
    const std::size_t perAddress =
        loopback && !options.loopbackCountsPerAddress ? 0 : options.maxConnectionsPerAddress;
    auto connection = std::make_shared<TcpConnection>(std::move(socket));
    const Admission admitted =
        run.connections.add(connection, peer.address, run.maxConnections, perAddress);
    if (admitted != Admission::Admitted) {
        refuse(run, connection->socket(), peer, refusal(admitted, run, options, peer.address));
        connection->close();
        return;
    }
    tune(connection->socket(), keepAlive);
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
        rpc.setBatchLimits(options.maxBatchEntries, options.maxBatchReplyBytes);
        // Keep-alive probes or an unacknowledged reply ran out: the terminal is gone.
        leave.vanished = serveSession(*connection, rpc, {maxLine, &partialLines, &largeLines}) ==
                         boost::system::errc::timed_out;
        if (connection->lineOverdue())
            notify(events, [&](ServerEvents& e) {
                e.connectionClosed(
                    trace.peer, "a request line was not completed within " +
                                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                       options.lineTime)
                                                       .count()) +
                                    " s");
            });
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
    run->maxConnections = connectionsWithin(platform::openFileLimit(), impl_->options);
    RunningServer& r = *run;
    r.listener->accept(
        impl_->sessionSockets,
        [this, &r](tcp::socket socket) { impl_->accepted(r, std::move(socket)); },
        [this](const boost::system::error_code& ec) {
            notify(impl_->events, [&](ServerEvents& e) {
                e.acceptFailed("Could not accept a connection: " + ec.message() +
                               ". Retrying every 100 ms.");
            });
        });
    impl_->watchLines(r);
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
