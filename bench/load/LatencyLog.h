#pragma once
// The round-trip times and errors of one kind of call, and their summary: calls per second and
// the 50th, 90th and 99th percentile and the largest latency.

#include <chrono>
#include <cstdint>
#include <vector>

namespace zelta::bench {

struct LatencySummary {
    std::uint64_t calls = 0; // answered, errors included
    std::uint64_t errors = 0;
    double callsPerSecond = 0;
    // Microseconds.
    double mean = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
};

class LatencyLog {
public:
    void add(std::chrono::nanoseconds latency) { nanoseconds_.push_back(latency.count()); }
    void addError() { ++errors_; }
    void merge(const LatencyLog& other);
    std::uint64_t calls() const { return nanoseconds_.size(); }
    std::uint64_t errors() const { return errors_; }

    // `seconds`: the span the calls were made in.
    LatencySummary summary(double seconds) const;

private:
    std::vector<std::int64_t> nanoseconds_;
    std::uint64_t errors_ = 0;
};

} // namespace zelta::bench
