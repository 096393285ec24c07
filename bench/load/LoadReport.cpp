/*
 * Renders a load run's result two ways: a Markdown table with connection, memory, database-check
 * and problem lines for people, and one serialized JSON object for scripts. Both use per-step
 * summaries taken over the run's seconds. Both list only steps that had calls, and both add an
 * "all" figure merged from every step's log. A missing memory reading shows as "?" in the text and
 * as null in the JSON.
 */
#include "bench/load/LoadReport.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdio>

namespace zelta::bench {

namespace json = boost::json;

namespace {

// Merges every step's raw latencies, so the "all" percentiles come from all calls together rather
// than from the steps' own figures.
LatencyLog allCalls(const LoadResult& r) {
    LatencyLog all;
    for (const LatencyLog& step : r.steps)
        all.merge(step);
    return all;
}

// Example: 2048 KiB prints as "2.0 MiB"; an absent reading prints "?".
std::string mib(const std::optional<std::int64_t>& kib) {
    if (!kib)
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(*kib) / 1024.0);
    return text;
}

json::value figures(const LatencySummary& s) {
    return json::object{
        {"calls", s.calls}, {"errors", s.errors}, {"callsPerSecond", s.callsPerSecond},
        {"meanUs", s.mean}, {"p50Us", s.p50},     {"p90Us", s.p90},
        {"p99Us", s.p99},   {"maxUs", s.max}};
}

// An absent reading becomes JSON null, not 0, so a script can tell a missing figure from a real
// one.
json::value kib(const std::optional<std::int64_t>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

} // namespace

void printLoadReport(std::ostream& out, const LoadOptions& o, const std::string& mix,
                     const LoadResult& r, const std::optional<CheckResult>& check) {
    // One 256-byte buffer serves every formatted line; snprintf truncates anything longer, such as
    // a very long mix name.
    char line[256];
    std::snprintf(line, sizeof line,
                  "%d terminals, %d in flight each, %.1f s, %llu rounds; mix %s\n", o.terminals,
                  o.depth, r.seconds, static_cast<unsigned long long>(r.rounds), mix.c_str());
    out << line;
    out << "\n| call | calls | errors | calls/s | p50 µs | p90 µs | p99 µs | max µs |\n"
           "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    // %.*s prints the string_view by its length, since it need not end in a null character.
    auto row = [&](std::string_view name, const LatencySummary& s) {
        std::snprintf(
            line, sizeof line, "| %.*s | %llu | %llu | %.0f | %.0f | %.0f | %.0f | %.0f |\n",
            static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(s.calls),
            static_cast<unsigned long long>(s.errors), s.callsPerSecond, s.p50, s.p90, s.p99,
            s.max);
        out << line;
    };
    // Steps with no calls are left out; their summaries would be all zeros.
    for (std::size_t i = 0; i < stepCount; ++i)
        if (r.steps[i].calls() > 0)
            row(stepName(static_cast<Step>(i)), r.steps[i].summary(r.seconds));
    row("all", allCalls(r).summary(r.seconds));

    std::snprintf(line, sizeof line, "%.1f s", r.setUpSeconds);
    out << "\nConnections: " << r.connected << " of " << o.terminals << " connected and set up in "
        << line;
    if (r.connectFailures > 0)
        out << ", " << r.connectFailures << " FAILED to connect";
    if (r.brokenConnections > 0)
        out << ", " << r.brokenConnections << " BROKE during the run";
    out << ".\nServer resident memory: " << mib(r.kibBefore) << " before, " << mib(r.kibConnected)
        << " with every terminal connected and logged in, " << mib(r.kibEnd)
        << " after the last call, " << mib(r.kibAfter) << " after they left.\n";
    if (!r.memory.empty()) {
        // Growth over the run, from the sample after a tenth of the calls (warmed up) to the end.
        const std::uint64_t total = r.memory.back().calls;
        const MemorySample* warm = &r.memory.front();
        // The warm sample is the first one whose count reaches a tenth of the last. With 10 000
        // calls at the end, it is the first at 1 000 or more. Multiplying by 10 avoids rounding
        // the tenth down. The last sample always qualifies, so the loop always finds one.
        for (const MemorySample& m : r.memory)
            if (m.calls * 10 >= total) {
                warm = &m;
                break;
            }
        std::snprintf(line, sizeof line,
                      "Memory while calling: %s after %llu calls, %s after %llu calls.\n",
                      mib(warm->kib).c_str(), static_cast<unsigned long long>(warm->calls),
                      mib(r.memory.back().kib).c_str(), static_cast<unsigned long long>(total));
        out << line;
    }
    if (check) {
        out << "Database check: " << check->itemsFound << " of " << check->itemsExpected
            << " items added are there once, on their table; " << check->printsFound << " of "
            << check->printsExpected << " print requests";
        if (check->itemsUncertain > 0)
            out << "; " << check->itemsUncertain << " items without a reply (at most once)";
        // The verdict comes from check->passed(), and each fault follows on its own indented line.
        out << (check->passed() ? ". PASSED\n" : ". FAILED\n");
        for (const std::string& f : check->faults)
            out << "  " << f << "\n";
    } else {
        out << "Database check: not made (no database to check).\n";
    }
    for (const std::string& p : r.problems)
        out << "Problem: " << p << "\n";
}

std::string loadJson(const LoadOptions& o, const std::string& mix, const LoadResult& r,
                     const std::optional<CheckResult>& check) {
    json::object steps;
    for (std::size_t i = 0; i < stepCount; ++i)
        if (r.steps[i].calls() > 0)
            steps[stepName(static_cast<Step>(i))] = figures(r.steps[i].summary(r.seconds));
    json::array memory;
    // Each memory sample is a three-element array: seconds, calls, KiB.
    for (const MemorySample& m : r.memory)
        memory.push_back(json::array{m.seconds, m.calls, m.kib});
    json::object doc{
        {"run", o.run},
        {"terminals", o.terminals},
        {"depth", o.depth},
        {"mix", mix},
        {"seconds", r.seconds},
        {"setUpSeconds", r.setUpSeconds},
        {"rounds", r.rounds},
        {"connected", r.connected},
        {"connectFailures", r.connectFailures},
        {"brokenConnections", r.brokenConnections},
        {"steps", std::move(steps)},
        {"all", figures(allCalls(r).summary(r.seconds))},
        {"kibBefore", kib(r.kibBefore)},
        {"kibConnected", kib(r.kibConnected)},
        {"kibEnd", kib(r.kibEnd)},
        {"kibAfter", kib(r.kibAfter)},
        {"memory", std::move(memory)},
    };
    // The check appears only when one was made; unlike the text report, it leaves out the faults
    // and the count of uncertain items.
    if (check)
        doc["check"] = json::object{{"passed", check->passed()},
                                    {"itemsExpected", check->itemsExpected},
                                    {"itemsFound", check->itemsFound},
                                    {"printsExpected", check->printsExpected},
                                    {"printsFound", check->printsFound}};
    return json::serialize(doc);
}

} // namespace zelta::bench
