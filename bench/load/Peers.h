#pragma once
// The server measured against its peers in one run: a plain TCP ping-pong of the same message
// sizes, the same statements run directly on the database, and the server itself on each
// database given (the embedded engine, a Firebird server). Rounds of each pair alternate, so
// that the noise of a shared machine falls on both sides alike.

#include "bench/load/InProcessServer.h"
#include "bench/load/LatencyLog.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelta::bench {

struct PeerOptions {
    std::vector<DatabaseTarget> databases; // the first is the one the network peers use
    int roundTrips = 20'000;               // EchoString and ping-pong, each
    int inserts = 1'000;                   // Insert_Mt, each side
    int fetches = 20;                      // dsEstoque full list, each side
    int lookups = 2'000;                   // small queries, each side
    int connections = 50;                  // pipelined throughput
    int depth = 16;
    std::chrono::milliseconds throughputTime{5'000};
    std::string run; // marks this run's rows
};

// One pair: the server's figures, the peer's, and their ratio.
struct Comparison {
    std::string what;
    std::string server; // what the server side is
    std::string peer;   // what it is measured against
    LatencySummary serverFigures;
    LatencySummary peerFigures;
    bool throughput = false; // figures are calls per second, higher is better
    std::string goal;        // e.g. "<= 1.5"
    // CPU time of the whole process per call, microseconds (0: not measured). Both sides run
    // in this process, so this is the work each costs, whatever else the machine is doing.
    double serverCpu = 0;
    double peerCpu = 0;
};

std::vector<Comparison> runPeers(const PeerOptions& options, std::ostream& progress);

void printComparisons(std::ostream& out, const std::vector<Comparison>& comparisons);

} // namespace zelta::bench
