/*
 * Measures the server against peers that do less: a TCP echo that answers with the server's own
 * reply bytes, the same statements run straight on the database, and the server itself on a second
 * database. Requests are prebuilt JSON-RPC lines sent through RawLineClient. Each pair runs
 * through alternate(), which interleaves blocks of server and peer calls and records their latency
 * and the process CPU time each block took. networkComparisons uses only the first database.
 * databaseComparisons runs once per database and hands back the server's insert and menu logs,
 * which runPeers then sets against the first database's. printComparisons renders the list as a
 * Markdown table.
 */
#include "bench/load/Peers.h"

#include "bench/load/DirectDatabase.h"
#include "bench/load/EchoPeer.h"
#include "bench/load/RawLineClient.h"
#include "client/RpcConnection.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <latch>
#include <thread>

namespace zelta::bench {

namespace json = boost::json;

namespace {

using Clock = std::chrono::steady_clock;

// The text EchoString carries; the echo peer answers it with the server's reply, so both sides
// move the same bytes.
constexpr const char* echoText = "Mesa 12: 2x Heineken Long Neck";
// Every request here goes out with id 1, so a successful reply starts with exactly these bytes,
// and roundTrip can check it without parsing.
constexpr std::string_view resultPrefix = R"({"jsonrpc":"2.0","id":1,"result":)";

// A complete request line for a TServerMethods1 method: id 1, an empty key, and the LF that ends a
// line for the line-based server.
std::string request(std::string_view method, json::array params) {
    return client::requestLine({"TServerMethods1." + std::string(method), std::move(params), {}},
                               1) +
           "\n";
}

// One input parameter as the provider calls take it: the type is string for a string value and
// integer for anything else.
json::object parameter(std::string_view name, json::value value) {
    const bool text = value.is_string();
    return json::object{{"name", name},
                        {"type", text ? "string" : "integer"},
                        {"direction", "input"},
                        {"value", std::move(value)}};
}

// An AS_GetRecords line for `provider` with the given parameters in the fifth place and null in
// the last.
std::string getRecords(std::string_view provider, json::array params) {
    return request("AS_GetRecords", json::array{provider, -1, 1, "", std::move(params), nullptr});
}

// One call of the server through the raw client: the whole reply line, unparsed.
void roundTrip(RawLineClient& client, std::string_view line) {
    client.send(line);
    std::string_view reply = client.readLine();
    // Only the prefix is compared, so no reply is parsed and the client adds as little as it can
    // to the server's side; an error reply stops the whole comparison.
    if (!reply.starts_with(resultPrefix))
        throw std::runtime_error("The server refused a call of the comparison: " +
                                 std::string(reply.substr(0, 300)));
}

// The reply line the server gives to `line`, for a peer that answers with the same bytes.
std::string replyOf(std::uint16_t port, const std::string& line) {
    // A connection of its own, closed on return, so the measured connections never carry this
    // call.
    RawLineClient probe("127.0.0.1", port);
    probe.send(line);
    return std::string(probe.readLine());
}

// Wall time of one call, added to `log`; alternate() wraps each side's calls in it.
template <class Call> void timed(LatencyLog& log, Call&& call) {
    const auto begin = Clock::now();
    call();
    log.add(Clock::now() - begin);
}

// CPU time of every thread of the process; with the server running in process, the server's
// threads count too, so a block's difference is the whole cost of its calls.
double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Measured {
    LatencyLog server, peer;
    double serverCpu = 0, peerCpu = 0; // seconds
};

// `count` calls of each side, in ten alternating blocks, after one unmeasured call of each.
template <class Server, class Peer> Measured alternate(int count, Server&& server, Peer&& peer) {
    // The first call of each side runs outside the logs and the CPU sums.
    server();
    peer();
    Measured m;
    // Blocks of a tenth of `count`: 20,000 calls give ten blocks of 2,000; 25 give twelve blocks
    // of 2 and a last of 1; below 10, every block is one call.
    const int block = std::max(1, count / 10);
    for (int done = 0; done < count; done += block) {
        const int n = std::min(block, count - done);
        // CPU is read only at block edges, so the clock's own cost is spread over a whole block
        // instead of weighing on each call.
        double begin = processCpuSeconds();
        for (int i = 0; i < n; ++i)
            timed(m.server, server);
        double middle = processCpuSeconds();
        for (int i = 0; i < n; ++i)
            timed(m.peer, peer);
        m.serverCpu += middle - begin;
        m.peerCpu += processCpuSeconds() - middle;
    }
    return m;
}

Comparison compare(std::string what, std::string server, std::string peer, const Measured& m,
                   std::string goal = {}) {
    // Aggregate order follows the struct: the two summaries, throughput false, then the goal; the
    // CPU fields are set below.
    Comparison c{std::move(what),     std::move(server), std::move(peer),
                 m.server.summary(0), m.peer.summary(0), false,
                 std::move(goal)};
    // CPU per call in microseconds: 0.5 s over 20,000 server calls gives 25 µs. The floor of one
    // call keeps an empty log from dividing by zero.
    c.serverCpu =
        m.serverCpu * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, m.server.calls()));
    c.peerCpu = m.peerCpu * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, m.peer.calls()));
    return c;
}

// Calls per second of `connections` connections that each keep `depth` copies of `line` in
// flight: every reply that arrives is answered with a new request at once.
LatencySummary pipelined(std::uint16_t port, const std::string& line, int connections, int depth,
                         std::chrono::milliseconds time) {
    std::atomic<std::uint64_t> calls{0};
    // Every thread counts down whether or not it connected, so the main thread never waits forever
    // on a failed connect.
    std::latch connected(connections);
    std::atomic<bool> failed{false};
    std::string problem;
    std::vector<std::thread> threads;
    Clock::time_point end;
    // Holds every thread until `end` is set; the latch's count_down and wait order that write
    // before any thread reads `end`.
    std::latch started(1);
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&] {
            std::optional<RawLineClient> client;
            try {
                client.emplace("127.0.0.1", port);
            } catch (const std::exception&) {
                failed = true;
            }
            connected.count_down();
            started.wait();
            if (!client)
                return;
            // The first window: `depth` copies of the line go out in one send.
            std::string window;
            for (int k = 0; k < depth; ++k)
                window += line;
            try {
                client->send(window);
                std::uint64_t mine = 0;
                // Each reply that completes is answered with one new request, so every connection
                // keeps `depth` requests outstanding: with depth 16, 5 replies in send 5 requests
                // out and 16 stay in flight. Replies still outstanding at the end are not counted.
                while (Clock::now() < end) {
                    const std::size_t n = client->countLines();
                    mine += n;
                    window.clear();
                    for (std::size_t k = 0; k < n; ++k)
                        window += line;
                    client->send(window);
                }
                // The shared counter is touched once per thread, after its loop.
                calls += mine;
            } catch (const std::exception&) {
                failed = true;
            }
        });
    }
    connected.wait();
    // The clock starts only after every thread has tried to connect, so connection setup stays
    // outside the measured time.
    const auto begin = Clock::now();
    end = begin + time;
    started.count_down();
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // One failed connection, at connect or during the run, voids the whole figure, and only after
    // every thread has joined.
    if (failed)
        throw std::runtime_error("A connection of the pipelined comparison failed.");
    LatencySummary s;
    s.calls = calls;
    s.callsPerSecond = static_cast<double>(s.calls) / seconds;
    return s;
}

// A path with a colon, such as "host:/data/db.fdb", counts as a Firebird server; any other path as
// the embedded engine.
std::string kindOf(const DatabaseTarget& target) {
    return target.path.find(':') == std::string::npos ? "embedded" : "Firebird server";
}

// The attachment the direct side opens, with the target's own path and password.
firebird::AttachmentParams attachmentOf(const DatabaseTarget& target) {
    firebird::AttachmentParams p;
    p.database = target.path;
    p.user = "DUZADAD";
    p.password = target.password;
    return p;
}

void networkComparisons(const PeerOptions& o, const DatabaseTarget& target,
                        std::vector<Comparison>& out, std::ostream& progress) {
    InProcessServer server(target, 0);
    const std::string echo = request("EchoString", json::array{echoText});
    // replyOf asks the server once, on a separate connection, before the peer starts answering.
    EchoPeer peer(replyOf(server.port(), echo)); // the same sizes both ways

    progress << "EchoString round trips against a plain TCP ping-pong ..." << std::endl;
    {
        // One connection per side, kept open for every call, so the figures are round trips
        // without connection setup.
        RawLineClient toServer("127.0.0.1", server.port());
        RawLineClient toPeer("127.0.0.1", peer.port());
        out.push_back(compare("EchoString round trip", "server", "TCP ping-pong",
                              alternate(
                                  o.roundTrips, [&] { roundTrip(toServer, echo); },
                                  [&] {
                                      toPeer.send(echo);
                                      toPeer.readLine();
                                  }),
                              "<= 1.5"));
    }

    progress << "EchoString pipelined on " << o.connections << " connections, " << o.depth
             << " in flight each ..." << std::endl;
    // A throughput row carries no latency summaries; the rounds below fill in its calls and rates.
    Comparison c{"EchoString pipelined, " + std::to_string(o.connections) + " x " +
                     std::to_string(o.depth),
                 "server",
                 "TCP ping-pong",
                 {},
                 {},
                 true,
                 ">= 50,000 calls/s"};
    // Two rounds each, alternating.
    for (int round = 0; round < 2; ++round) {
        // Each run gets half the configured time, server and peer alternating; adding half of each
        // rate gives the mean of the two rounds, e.g. 60,000 and 50,000 calls/s give 55,000.
        auto s = pipelined(server.port(), echo, o.connections, o.depth, o.throughputTime / 2);
        auto p = pipelined(peer.port(), echo, o.connections, o.depth, o.throughputTime / 2);
        c.serverFigures.calls += s.calls;
        c.serverFigures.callsPerSecond += s.callsPerSecond / 2;
        c.peerFigures.calls += p.calls;
        c.peerFigures.callsPerSecond += p.callsPerSecond / 2;
    }
    out.push_back(c);
}

// The server against a peer that runs `read` straight on the database for each line and
// answers with the server's own reply bytes: the read and one round trip on the loopback,
// which no server can do without. What is left is the server's own work.
Comparison againstReadOverTcp(std::string what, int count, std::uint16_t port,
                              RawLineClient& client, const std::string& line,
                              std::function<void()> read) {
    // The server side runs on the caller's open connection, the peer on a new one to the peer's
    // own port.
    EchoPeer peer(replyOf(port, line), std::move(read));
    RawLineClient toPeer("127.0.0.1", peer.port());
    return compare(std::move(what), "server", "direct fetch behind a TCP ping-pong",
                   alternate(
                       count, [&] { roundTrip(client, line); },
                       [&] {
                           toPeer.send(line);
                           toPeer.readLine();
                       }));
}

struct DatabaseFigures {
    std::string kind;
    LatencyLog insertServer, menuServer;
};

DatabaseFigures databaseComparisons(const PeerOptions& o, const DatabaseTarget& target,
                                    std::vector<Comparison>& out, std::ostream& progress) {
    const std::string kind = kindOf(target);
    InProcessServer server(target, 0);
    RawLineClient client("127.0.0.1", server.port());
    DirectDatabase direct(attachmentOf(target));
    // A table opened under this run's label; its key goes into every inserted item, on both sides.
    const std::int64_t table = direct.openTable("zl-peers-" + o.run);
    DatabaseFigures figures{kind, {}, {}};

    progress << "Insert_Mt through the server and directly (" << kind << ") ..." << std::endl;
    // The same values feed the server's Insert_Mt and the direct insert, so both sides write alike
    // rows.
    ItemValues item{1,
                    table,
                    "1",
                    "Produto 1",
                    1.0,
                    "zl peers " + o.run,
                    101,
                    "Maria da Silva",
                    "peers-" + o.run,
                    1.0};
    const std::string insert =
        request("Insert_Mt",
                json::array{item.code, item.table, item.product, item.description, item.quantity,
                            item.remark, item.waiterCode, item.waiter, item.address, item.origin});
    auto inserts = alternate(
        o.inserts, [&] { roundTrip(client, insert); }, [&] { direct.addItem(item); });
    // The server's own latencies are kept so runPeers can set this database against the first.
    figures.insertServer = inserts.server;
    out.push_back(
        compare("Insert_Mt (" + kind + ")", "server", "direct statements", inserts, "<= 1.15"));

    progress << "dsEstoque, the whole menu, through the server and directly (" << kind << ") ..."
             << std::endl;
    // The pattern "%" matches every name, so this fetch returns the whole menu.
    const std::string menu = getRecords("dsEstoque", json::array{parameter("NM", "%")});
    // Shared by the direct comparison and the one over TCP, so both run the same statement with
    // the same pattern.
    const auto readMenu = [&] { direct.fetchAll("qEstoque", {firebird::Value(std::string("%"))}); };
    auto menus = alternate(
        o.fetches, [&] { roundTrip(client, menu); }, readMenu);
    figures.menuServer = menus.server;
    out.push_back(
        compare("dsEstoque whole menu (" + kind + ")", "server", "direct fetch", menus, "<= 1.5"));
    out.push_back(againstReadOverTcp("dsEstoque whole menu over TCP (" + kind + ")", o.fetches,
                                     server.port(), client, menu, readMenu));

    progress << "Small queries through the server and directly (" << kind << ") ..." << std::endl;
    const std::string search = getRecords("dsEstoque", json::array{parameter("NM", "%HEINEKEN%")});
    out.push_back(compare(
        "dsEstoque \"%HEINEKEN%\" (" + kind + ")", "server", "direct fetch",
        alternate(
            o.lookups, [&] { roundTrip(client, search); },
            [&] { direct.fetchAll("qEstoque", {firebird::Value(std::string("%HEINEKEN%"))}); })));
    const std::string waiter = getRecords(
        "dspFuncionarios", json::array{parameter("SENHA", "1234"), parameter("COD_FUNC", 101)});
    const auto readWaiter = [&] {
        direct.fetchAll("qFuncionarios",
                        {firebird::Value(std::string("1234")), firebird::Value(std::int64_t{101})});
    };
    out.push_back(compare("dspFuncionarios (" + kind + ")", "server", "direct fetch",
                          alternate(
                              o.lookups, [&] { roundTrip(client, waiter); }, readWaiter)));
    out.push_back(againstReadOverTcp("dspFuncionarios over TCP (" + kind + ")", o.lookups,
                                     server.port(), client, waiter, readWaiter));
    return figures;
}

} // namespace

// The first database also serves the network comparisons; each database then gets its own
// statement comparisons, in the order given.
std::vector<Comparison> runPeers(const PeerOptions& o, std::ostream& progress) {
    std::vector<Comparison> out;
    if (o.databases.empty())
        throw std::invalid_argument("The comparisons need a database");
    networkComparisons(o, o.databases.front(), out, progress);
    std::vector<DatabaseFigures> figures;
    for (const DatabaseTarget& target : o.databases)
        figures.push_back(databaseComparisons(o, target, out, progress));
    // From the second database on, its server figures are set against the first's: the server side
    // is the other database, the peer side the first, so a ratio above 1 means the server is
    // slower there. These rows carry no goal and no CPU figures.
    for (std::size_t i = 1; i < figures.size(); ++i) {
        const auto& base = figures.front();
        const auto& other = figures[i];
        out.push_back({"Insert_Mt, server on " + other.kind,
                       "on " + other.kind,
                       "on " + base.kind,
                       other.insertServer.summary(0),
                       base.insertServer.summary(0),
                       false,
                       {}});
        out.push_back({"dsEstoque whole menu, server on " + other.kind,
                       "on " + other.kind,
                       "on " + base.kind,
                       other.menuServer.summary(0),
                       base.menuServer.summary(0),
                       false,
                       {}});
    }
    return out;
}

void printComparisons(std::ostream& out, const std::vector<Comparison>& comparisons) {
    char line[512];
    out << "\n| comparison | server | peer | server p50 | peer p50 | ratio p50 | server p99 | "
           "peer p99 | ratio mean | CPU per call, server / peer | ratio CPU | goal |\n"
           "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const Comparison& c : comparisons) {
        const LatencySummary& s = c.serverFigures;
        const LatencySummary& p = c.peerFigures;
        // For throughput the ratio is peer over server, so above 1 the peer handled more calls per
        // second; a server rate of 0 prints 0.
        if (c.throughput) {
            std::snprintf(line, sizeof line,
                          "| %s | %s | %s | %.0f calls/s | %.0f calls/s | %.2f | | | | | | %s |\n",
                          c.what.c_str(), c.server.c_str(), c.peer.c_str(), s.callsPerSecond,
                          p.callsPerSecond,
                          s.callsPerSecond > 0 ? p.callsPerSecond / s.callsPerSecond : 0.0,
                          c.goal.c_str());
        } else {
            char cpu[64] = "";
            char cpuRatio[16] = "";
            // A row without CPU figures, such as the cross-database ones, leaves both CPU cells
            // empty.
            if (c.peerCpu > 0) {
                std::snprintf(cpu, sizeof cpu, "%.1f / %.1f µs", c.serverCpu, c.peerCpu);
                std::snprintf(cpuRatio, sizeof cpuRatio, "%.2f", c.serverCpu / c.peerCpu);
            }
            // Latency ratios are server over peer, for p50 and for the mean; a zero peer figure
            // prints 0 instead of dividing.
            std::snprintf(line, sizeof line,
                          "| %s | %s | %s | %.1f µs | %.1f µs | %.2f | %.1f µs | %.1f µs | %.2f | "
                          "%s | %s | %s |\n",
                          c.what.c_str(), c.server.c_str(), c.peer.c_str(), s.p50, p.p50,
                          p.p50 > 0 ? s.p50 / p.p50 : 0.0, s.p99, p.p99,
                          p.mean > 0 ? s.mean / p.mean : 0.0, cpu, cpuRatio, c.goal.c_str());
        }
        out << line;
    }
}

} // namespace zelta::bench
