/*
 * Merges latency logs and reduces one to a summary: counts, nearest-rank percentiles, maximum and
 * mean, converted from nanoseconds to microseconds, and a call rate over the given span.
 */
#include "bench/load/LatencyLog.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zelta::bench {

void LatencyLog::merge(const LatencyLog& other) {
    nanoseconds_.insert(nanoseconds_.end(), other.nanoseconds_.begin(), other.nanoseconds_.end());
    errors_ += other.errors_;
}

LatencySummary LatencyLog::summary(double seconds) const {
    LatencySummary s;
    s.calls = nanoseconds_.size();
    s.errors = errors_;
    if (nanoseconds_.empty())
        return s;
    // Sorts a copy, so summary stays const and the log is left unchanged.
    std::vector<std::int64_t> sorted = nanoseconds_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest value that at least p of the calls did not exceed.
    auto percentile = [&](double p) {
        // With 10 calls, p = 0.9 gives rank 9, the ninth smallest latency. The clamp keeps the
        // index inside the vector when the rank comes out as 0 or above the size.
        auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
        return static_cast<double>(sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1]) /
               1000.0;
    };
    s.p50 = percentile(0.50);
    s.p90 = percentile(0.90);
    s.p99 = percentile(0.99);
    s.max = static_cast<double>(sorted.back()) / 1000.0;
    s.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) /
             static_cast<double>(sorted.size()) / 1000.0;
    // A span of zero or less gives a rate of 0 rather than a division by zero.
    s.callsPerSecond = seconds > 0 ? static_cast<double>(s.calls) / seconds : 0;
    return s;
}

} // namespace zelta::bench
