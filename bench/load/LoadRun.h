#pragma once
// Many terminals at once, each on its own connection, running the waiter's flow until a time or
// a number of rounds is up, with up to `depth` calls in flight on each connection. Measures
// every call's round trip and the server's resident memory.
//
// The terminals are asynchronous connections served by a few threads, not a thread each: a
// thousand driver threads would take the cores and the memory the server is measured with.
// Before the rounds the run opens a fixed set of tables; each round adds items to the next of
// them, as waiters serve the tables of a restaurant.

#include "bench/load/LatencyLog.h"
#include "bench/load/WaiterFlow.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelta::bench {

struct LoadOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 211;
    int terminals = 10;
    std::chrono::milliseconds duration{10'000}; // used when rounds is 0
    std::uint64_t rounds = 0;                   // per terminal
    int depth = 1;                              // calls in flight per connection
    int tables = 40;                            // open tables the rounds add items to
    int driverThreads = 2;                      // threads that run all the terminals
    std::vector<Step> mix;
    std::string run;                           // marks this run's rows in the database
    std::chrono::milliseconds timeout{60'000}; // longest wait for one reply
    int serverPid = 0;                         // whose memory to read; 0: this process
    bool keyed = false;                        // Insert_Mt with an idempotency key each
};

struct MemorySample {
    double seconds;      // since the calls began
    std::uint64_t calls; // answered by then
    std::int64_t kib;
};

struct LoadResult {
    std::array<LatencyLog, stepCount> steps;
    double seconds = 0;      // from the first call to the last reply
    double setUpSeconds = 0; // connecting, logging in (which attaches), opening the tables
    std::uint64_t rounds = 0;
    int connected = 0;
    int connectFailures = 0;
    int brokenConnections = 0;
    std::vector<std::string> problems; // the first few, for the report
    std::vector<Ledger> ledgers;
    // The server's resident memory: before the terminals connect, once all are connected and
    // logged in,
    // after the last call (still connected), and after they all left.
    std::optional<std::int64_t> kibBefore, kibConnected, kibEnd, kibAfter;
    std::vector<MemorySample> memory; // sampled while the calls run
};

LoadResult runLoad(const LoadOptions& options);

} // namespace zelta::bench
