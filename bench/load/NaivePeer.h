#pragma once
// The peer to beat at many terminals: what a naive server does, the waiter's round run straight
// on the database with one thread and one attachment per terminal and nothing to bound how many
// run at once. The same statements as the session module, the same fixed set of open tables,
// no TCP and no JSON, so all it measures is the database under that many threads.

#include "bench/load/LatencyLog.h"
#include "firebird/Attachment.h"

#include <chrono>
#include <string>
#include <vector>

namespace zelta::bench {

struct NaiveOptions {
    firebird::AttachmentParams database;
    int terminals = 10;
    std::chrono::milliseconds duration{10'000};
    int tables = 40;
    std::string run; // marks this run's rows
};

struct NaiveResult {
    LatencyLog calls; // each statement group a terminal's call would have run
    double seconds = 0;
    int connected = 0;
    std::vector<std::string> problems; // the first few
};

NaiveResult runNaive(const NaiveOptions& options);

} // namespace zelta::bench
