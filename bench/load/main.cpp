// zelta-load: simulated waiters' terminals against the server, and the server against its
// peers. See docs/performance.md for what it measures and how to read its figures.
//
//   zelta-load run --database demo.fdb --terminals 50 --duration 10
//   zelta-load run --port 211 --server-pid 1234 --check-database localhost:/srv/db.fdb
//   zelta-load peers --database demo.fdb --remote-database 127.0.0.1/3051:/srv/d.fdb
//   zelta-load serve --database demo.fdb --port 2110
//
// The database user's password, where one is needed, comes from ZELTA_DB_PASSWORD.

#include "bench/load/DatabaseCheck.h"
#include "bench/load/InProcessServer.h"
#include "bench/load/LoadReport.h"
#include "bench/load/LoadRun.h"
#include "bench/load/NaivePeer.h"
#include "bench/load/Peers.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace zelta::bench;

// An unset ZELTA_DB_PASSWORD gives an empty string rather than a null pointer, so each caller can
// build its attachment or target from the result unconditionally.
std::string password() {
    const char* value = std::getenv("ZELTA_DB_PASSWORD");
    return value ? value : "";
}

// Keeps the low 24 bits of one random_device draw and prints them as six zero-padded hex digits,
// so 0x3A7 becomes "0003a7". The 16-byte buffer is larger than the six digits and terminator need.
// The id becomes the run's tag that tells its rows from every other run's.
std::string newRunId() {
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%06x", random() & 0xFFFFFF);
    return text;
}

// Durations are held as seconds in doubles and the mix as text. run() converts them, and the mix
// text is also passed unchanged to the report and JSON.
struct RunArguments {
    LoadOptions load;
    std::string database;
    std::string checkDatabase;
    bool noCheck = false;
    double seconds = 10;
    double timeoutSeconds = 60;
    std::string mix{defaultMix()};
    std::string json;
    std::optional<std::size_t> databaseTurns;
    std::string journal;
};

// Parses and converts the options, optionally starts the server here, and drives the terminals. It
// then checks the database against their ledgers, prints the report and appends JSON. The exit
// code is 0 only with no failed connects, no broken connections, and a check that passed or was
// skipped.
int run(RunArguments& a) {
    // An unknown step name throws std::invalid_argument here, before any server starts. main
    // catches it and exits with 2.
    a.load.mix = parseMix(a.mix);
    // Sub-millisecond fractions are truncated by the cast: 2.5 s becomes 2500 ms, and 0.0004 s
    // becomes 0 ms.
    a.load.duration = std::chrono::milliseconds(static_cast<long long>(a.seconds * 1000));
    a.load.timeout = std::chrono::milliseconds(static_cast<long long>(a.timeoutSeconds * 1000));
    a.load.run = newRunId();
    // Held in an optional so the in-process server lives through the load, the check and the
    // report, and is destroyed only when run() returns.
    std::optional<InProcessServer> server;
    if (!a.database.empty()) {
        // Port 0 is passed here, and the port the server actually listens on is read back from
        // server->port() two lines down. That value replaces any --host and --port given.
        server.emplace(DatabaseTarget{a.database, password()}, 0, a.databaseTurns, a.journal);
        a.load.host = "127.0.0.1";
        a.load.port = server->port();
        // With the server in this process, any --server-pid is replaced by 0.
        a.load.serverPid = 0;
        // Without --check-database, the served database is checked.
        if (a.checkDatabase.empty())
            a.checkDatabase = a.database;
    }
    std::cerr << "Run " << a.load.run << ": " << a.load.terminals << " terminals on " << a.load.host
              << ":" << a.load.port << " ..." << std::endl;
    LoadResult result = runLoad(a.load);
    std::optional<CheckResult> check;
    // With --host/--port and no --check-database there is no target, so nothing is checked and the
    // exit code rests on the connection counts alone.
    if (!a.noCheck && !a.checkDatabase.empty()) {
        zelta::firebird::AttachmentParams params;
        params.database = a.checkDatabase;
        params.user = "DUZADAD";
        params.password = password();
        check = checkDatabase(params, a.load.run, result.ledgers);
    }
    printLoadReport(std::cout, a.load, a.mix, result, check);
    if (!a.json.empty()) {
        // Append mode lets successive runs accumulate one JSON line each in the same file. The
        // stream state is tested after the write, so an unopenable file is also reported.
        std::ofstream out(a.json, std::ios::app);
        out << loadJson(a.load, a.mix, result, check) << "\n";
        if (!out)
            throw std::runtime_error("Could not write " + a.json);
    }
    // A check that did not run (an empty optional) counts as passed.
    const bool clean =
        result.connectFailures == 0 && result.brokenConnections == 0 && (!check || check->passed());
    return clean ? 0 : 1;
}

struct PeerArguments {
    PeerOptions peers;
    std::string database;
    std::string remoteDatabase;
    double seconds = 5;
};

// The embedded database goes first, with an empty password. The remote one is added only when
// given and takes the environment password. Failures surface only as exceptions, since the
// function always returns 0.
int peers(PeerArguments& a) {
    a.peers.databases.push_back({a.database, {}});
    if (!a.remoteDatabase.empty())
        a.peers.databases.push_back({a.remoteDatabase, password()});
    a.peers.throughputTime = std::chrono::milliseconds(static_cast<long long>(a.seconds * 1000));
    a.peers.run = newRunId();
    printComparisons(std::cout, runPeers(a.peers, std::cerr));
    return 0;
}

struct NaiveArguments {
    NaiveOptions naive;
    std::string database;
    double seconds = 10;
    std::string json;
};

// Runs the round straight on the database. It fills the naive options from the arguments, prints
// one summary line and any problems, and returns 1 when any problem was recorded.
int naive(NaiveArguments& a) {
    a.naive.database.database = a.database;
    a.naive.database.user = "DUZADAD";
    a.naive.database.password = password();
    a.naive.duration = std::chrono::milliseconds(static_cast<long long>(a.seconds * 1000));
    a.naive.run = newRunId();
    std::cerr << "Naive run " << a.naive.run << ": " << a.naive.terminals
              << " threads, each with its own attachment ..." << std::endl;
    const NaiveResult r = runNaive(a.naive);
    const LatencySummary s = r.calls.summary(r.seconds);
    // The summary's percentiles are in microseconds (the JSON names them p50Us and p99Us), so
    // dividing by 1000 prints milliseconds: 2350 µs shows as 2.4 ms.
    std::printf("Naive peer: %d terminals (%d attached), %.1f s: %.0f calls/s, p50 %.1f ms, "
                "p99 %.1f ms, %llu errors\n",
                a.naive.terminals, r.connected, r.seconds, s.callsPerSecond, s.p50 / 1000,
                s.p99 / 1000, static_cast<unsigned long long>(s.errors));
    for (const std::string& p : r.problems)
        std::printf("  %s\n", p.c_str());
    if (!a.json.empty()) {
        std::ofstream out(a.json, std::ios::app);
        out << "{\"peer\":\"naive\",\"terminals\":" << a.naive.terminals
            << ",\"callsPerSecond\":" << s.callsPerSecond << ",\"p50Us\":" << s.p50
            << ",\"p99Us\":" << s.p99 << ",\"errors\":" << s.errors << "}\n";
    }
    return r.problems.empty() ? 0 : 1;
}

// Runs only the server until SIGINT or SIGTERM. The signals are blocked before the server is
// built, since a thread started afterwards inherits this thread's mask and so cannot take the
// signal itself.
int serve(const std::string& database, std::uint16_t port,
          std::optional<std::size_t> databaseTurns) {
    // Signals are taken by sigwait below, not by whichever thread they hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    InProcessServer server(DatabaseTarget{database, password()}, port, databaseTurns);
    std::cout << "Listening on port " << server.port() << ", process " << ::getpid()
              << "; Ctrl-C stops." << std::endl;
    int received = 0;
    // Blocks until one of the two signals arrives. Returning then destroys the server.
    sigwait(&signals, &received);
    return 0;
}

// A thousand terminals need two thousand descriptors in this process (both ends of each
// connection when the server runs here too): take the whole allowance, not the usual 1,024.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // Raises the soft limit to the hard limit only when it is lower. A failing getrlimit or
        // setrlimit leaves the limit as it was, without error.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// Exit codes: 0 or 1 from the chosen subcommand, 2 from any exception escaping it, and whatever
// CLI11 returns for bad arguments or help.
int main(int argc, char** argv) {
    CLI::App app{"Simulated waiters' terminals against ZeltaMobileServer, and the server against "
                 "its peers. The database password, where needed, comes from ZELTA_DB_PASSWORD."};
    // Exactly one subcommand is required, so the fall-through to serve at the end is reached only
    // when serve was chosen.
    app.require_subcommand(1);

    RunArguments r;
    auto* runCommand = app.add_subcommand("run", "Terminals running a waiter's calls in a loop");
    runCommand->add_option("--database", r.database,
                           "Start the server in this process on this database (a file, or "
                           "host:path on a Firebird server) instead of using --host/--port");
    runCommand->add_option("--host", r.load.host, "Server to load")->capture_default_str();
    runCommand->add_option("--port", r.load.port, "Its port")->capture_default_str();
    runCommand->add_option("--server-pid", r.load.serverPid,
                           "The server's process, whose resident memory is reported");
    runCommand->add_option("--terminals", r.load.terminals, "Terminals, each its own connection")
        ->capture_default_str()
        ->check(CLI::Range(1, 20000));
    runCommand->add_option("--duration", r.seconds, "Seconds of calls (unless --rounds)")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    runCommand->add_option("--rounds", r.load.rounds, "Rounds of the mix per terminal");
    runCommand->add_option("--tables", r.load.tables, "Open tables the rounds add items to")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    runCommand
        ->add_option("--driver-threads", r.load.driverThreads, "Threads that run the terminals")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    runCommand->add_option("--depth", r.load.depth, "Calls in flight per connection (pipelining)")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000));
    runCommand
        ->add_option("--mix", r.mix,
                     "Steps of one round: dspFuncionarios, dsEstoque, dsEstoque% (whole menu), "
                     "dspAux, CriaMC, dspMesas, Insert_Mt, dspMesasI, Ativa_PDA, EchoString; "
                     "NAME*N repeats")
        ->capture_default_str();
    runCommand->add_option("--timeout", r.timeoutSeconds, "Longest wait for one reply, in seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    runCommand->add_option("--check-database", r.checkDatabase,
                           "Database to check afterwards (default: --database)");
    runCommand->add_flag("--no-check", r.noCheck, "Do not check the database afterwards");
    runCommand->add_option("--json", r.json, "Append the figures as one JSON line to this file");
    runCommand->add_flag("--keyed", r.load.keyed, "Send each Insert_Mt with an idempotency key");
    runCommand->add_option("--journal", r.journal,
                           "With --database: journal the kept replies in this file");
    // Shared by run and serve. If the option is omitted, the optional stays empty and the server
    // chooses; an explicit 0 means no limit.
    const char* turnsHelp = "Sessions that run database work at once (default: the server's "
                            "own choice; 0: no limit, as before the limit existed)";
    runCommand->add_option("--database-turns", r.databaseTurns, turnsHelp);

    PeerArguments p;
    auto* peerCommand =
        app.add_subcommand("peers", "The server against a TCP ping-pong and direct statements");
    peerCommand->add_option("--database", p.database, "Embedded database (a file)")->required();
    peerCommand->add_option("--remote-database", p.remoteDatabase,
                            "The same data on a Firebird server, host:path");
    peerCommand->add_option("--round-trips", p.peers.roundTrips)->capture_default_str();
    peerCommand->add_option("--inserts", p.peers.inserts)->capture_default_str();
    peerCommand->add_option("--fetches", p.peers.fetches)->capture_default_str();
    peerCommand->add_option("--lookups", p.peers.lookups)->capture_default_str();
    peerCommand->add_option("--connections", p.peers.connections)->capture_default_str();
    peerCommand->add_option("--depth", p.peers.depth)->capture_default_str();
    peerCommand->add_option("--seconds", p.seconds, "Time of the pipelined comparison")
        ->capture_default_str();

    NaiveArguments n;
    auto* naiveCommand = app.add_subcommand(
        "naive", "The waiter's round straight on the database, a thread and an attachment each");
    naiveCommand->add_option("--database", n.database, "Database (file or host:path)")->required();
    naiveCommand->add_option("--terminals", n.naive.terminals)
        ->capture_default_str()
        ->check(CLI::Range(1, 20000));
    naiveCommand->add_option("--duration", n.seconds)->capture_default_str();
    naiveCommand->add_option("--tables", n.naive.tables)->capture_default_str();
    naiveCommand->add_option("--json", n.json, "Append the figures as one JSON line to this file");

    std::string serveDatabase;
    // The default port when serve is given no --port.
    std::uint16_t servePort = 211;
    auto* serveCommand =
        app.add_subcommand("serve", "Only the server, without a window, until Ctrl-C");
    serveCommand->add_option("--database", serveDatabase, "Database (file or host:path)")
        ->required();
    serveCommand->add_option("--port", servePort)->capture_default_str();
    std::optional<std::size_t> serveTurns;
    serveCommand->add_option("--database-turns", serveTurns, turnsHelp);

    // On a parse error or --help, this macro returns from main, so nothing below it runs.
    CLI11_PARSE(app, argc, argv);
    // Raised only after a successful parse, before any terminals or server open descriptors.
    raiseDescriptorLimit();
    try {
        if (*runCommand)
            return run(r);
        if (*peerCommand)
            return peers(p);
        if (*naiveCommand)
            return naive(n);
        // Given the single-subcommand rule, this is the serve subcommand.
        return serve(serveDatabase, servePort, serveTurns);
    } catch (const std::exception& e) {
        std::cerr << "zelta-load: " << e.what() << std::endl;
        return 2;
    }
}
