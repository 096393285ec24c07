// The soak run (scripts/soak): terminals add items to their own tables for a long time against
// a real server. At the end the items and print requests in the database must equal the calls
// that succeeded, and the process's memory must be flat after its warm-up.
//
//     reliability_soak [seconds] [terminals]     (default 600 s, 20 terminals)

#include "client/Errors.h"
#include "tests/reliability/LiveServer.h"

#include <boost/json.hpp>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Returns the process's resident memory in KiB from the `VmRSS:` entry, or 0 when no such entry is
// read.
std::size_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib;
        }
        // Skips the rest of a line whose key is not the wanted one.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Uses the local Firebird server when it is reachable, otherwise an embedded database, and prints
// which one it chose.
test::TestDatabase soakDatabase() {
    if (const auto reason = test::serverUnavailableReason()) {
        std::cout << "Firebird server unavailable (" << *reason
                  << "): soaking on an embedded database; its page cache counts in this "
                     "process's memory.\n";
        return test::TestDatabase::embedded(test::Seed::Small);
    }
    std::cout << "Soaking on the local Firebird server.\n";
    return test::TestDatabase::onServer(test::Seed::Small);
}

int soak(std::chrono::seconds duration, int terminals) {
    LiveServer server(soakDatabase());
    // The workers update the atomics while the main thread sums them every sample; `lastError` is
    // written only by its own worker and read after the join.
    struct Terminal {
        std::int64_t table = 0;
        std::atomic<std::int64_t> succeeded{0};
        std::atomic<std::int64_t> failed{0};
        std::string lastError;
    };
    // Sized once because the worker lambdas keep references to the elements, and atomics cannot be
    // moved anyway.
    std::vector<Terminal> counts(static_cast<std::size_t>(terminals));
    for (int i = 0; i < terminals; ++i)
        counts[i].table = server.openTable("Soak " + std::to_string(i));

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& t : counts) {
        threads.emplace_back([&server, &t, &stop] {
            auto connection = server.terminal(60s);
            // Each call sends the next code, starting from 1.
            for (std::int32_t code = 1; !stop; ++code) {
                try {
                    connection.call("TServerMethods1.Insert_Mt",
                                    json::array{code, t.table, "1", "Coca-Cola Lata", 1, "sem gelo",
                                                9, "Ana", "10.0.0.5", 0});
                    ++t.succeeded;
                } catch (const client::RemoteCallError& e) {
                    ++t.failed;
                    t.lastError = e.what();
                } catch (const client::ConnectionError& e) {
                    ++t.failed;
                    t.lastError = e.what();
                    // A lost connection gets a new terminal; a remote error keeps the current one.
                    connection = server.terminal(60s);
                }
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    // A fifth of the run, capped at 60 s: 600 s gives 60 s, 100 s gives 20 s.
    const auto warmUp = std::min<std::chrono::seconds>(60s, duration / 5);
    std::size_t afterWarmUp = 0, peak = 0, last = 0;
    std::cout << "seconds  calls  RSS (MiB)\n";
    // Samples every 10 s. The last sleep is clamped to the end of the run, so the final sample has
    // `elapsed >= duration >= warmUp` and the baseline is always set.
    for (auto next = start + 10s;; next += 10s) {
        std::this_thread::sleep_until(std::min(next, start + duration));
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        std::int64_t calls = 0;
        for (auto& t : counts)
            calls += t.succeeded;
        last = residentKiB();
        // The first sample at or past the warm-up is the baseline; the peak is taken from then on.
        if (elapsed >= warmUp) {
            if (afterWarmUp == 0)
                afterWarmUp = last;
            peak = std::max(peak, last);
        }
        std::cout << elapsed.count() << "  " << calls << "  " << last / 1024 << std::endl;
        if (elapsed >= duration)
            break;
    }
    // Each worker finishes its current call before it sees `stop`, so after the joins the counters
    // are final and can be compared with the database.
    stop = true;
    for (auto& t : threads)
        t.join();

    std::int64_t succeeded = 0, failed = 0;
    for (auto& t : counts) {
        succeeded += t.succeeded;
        failed += t.failed;
        if (!t.lastError.empty())
            std::cout << "terminal " << t.table << ": " << t.failed
                      << " failed, last: " << t.lastError << "\n";
    }
    const auto items = server.count("MESAS_ITENS") - 3; // the small data's own three
    const auto prints = server.count("PDA_PRINT");
    // Flat: after the warm-up, memory grows by no more than a tenth (and 16 MiB) over the run.
    const std::size_t allowed = std::max<std::size_t>(afterWarmUp / 10, 16 * 1024);
    const bool flat = peak <= afterWarmUp + allowed;
    // Each successful call must have left exactly one item and one print request.
    const bool whole = items == succeeded && prints == succeeded;
    std::cout << "\nterminals " << terminals << ", " << duration.count() << " s\n"
              << "calls succeeded " << succeeded << ", failed " << failed << "\n"
              << "items " << items << ", print requests " << prints << " -> "
              << (whole ? "equal to the calls that succeeded" : "NOT EQUAL") << "\n"
              << "memory after warm-up " << afterWarmUp / 1024 << " MiB, peak " << peak / 1024
              << " MiB, end " << last / 1024 << " MiB -> " << (flat ? "flat" : "GROWING") << "\n";
    // Exit code 1 when the counts differ, memory grew, or any call failed; `main` returns 2 for
    // bad arguments or an exception.
    return whole && flat && failed == 0 ? 0 : 1;
}

} // namespace
} // namespace zelta::reliability

int main(int argc, char** argv) {
    try {
        // `std::stoi` throws on a non-numeric argument, and the handler below turns that into exit
        // code 2.
        const std::chrono::seconds duration(argc > 1 ? std::stoi(argv[1]) : 600);
        const int terminals = argc > 2 ? std::stoi(argv[2]) : 20;
        if (duration.count() < 1 || terminals < 1)
            throw std::invalid_argument("seconds and terminals must be positive");
        return zelta::reliability::soak(duration, terminals);
    } catch (const std::exception& e) {
        std::cerr << "reliability_soak: " << e.what() << "\n";
        return 2;
    }
}
