/*
 * Runs a comparison load without the server. Each terminal is a thread with its own DirectDatabase
 * attachment that repeats the waiter's default round as direct queries and statements. Threads
 * first attach and open their share of the tables, then wait on a latch so they all start the
 * timed span together. Each thread's latencies and errors are merged into one log under a mutex.
 */
#include "bench/load/NaivePeer.h"

#include "bench/load/DirectDatabase.h"
#include "bench/load/WaiterFlow.h"
#include "session/handlers/ProductFilter.h"
#include "session/providers/SqlText.h"

#include <array>
#include <latch>
#include <mutex>
#include <thread>

namespace zelta::bench {

namespace {

using Clock = std::chrono::steady_clock;
using firebird::Value;

// The round of WaiterFlow's default mix, call by call, on the terminal's own attachment.
class NaiveTerminal {
public:
    NaiveTerminal(const NaiveOptions& o, int index, DirectDatabase& db)
        : o_(o), index_(index), db_(db) {
        // The text of productQuery("7", "") is built once with positional markers, then bound each
        // round with a number from 1 to 2000.
        aux_ = session::providers::withPositionalMarkers(
            session::providers::statementText(session::handlers::productQuery("7", "").lines));
    }

    // Runs one round against `table`; each call's latency goes to `log`.
    void round(const OpenTable& table, LatencyLog& log) {
        auto timed = [&](auto&& call) {
            const auto start = Clock::now();
            call();
            log.add(Clock::now() - start);
        };
        // turn_ varies the search term, the lookup number and the products added from round to
        // round.
        ++turn_;
        timed([&] { db_.fetchAll("qFuncionarios", {Value(std::string("1234")), Value(101)}); });
        timed([&] {
            db_.fetchAll("qEstoque", {Value(std::string(searches[turn_ % searches.size()]))});
        });
        timed([&] { db_.fetchSql(aux_, {Value(std::to_string(1 + turn_ % 2000))}); });
        timed([&] { db_.fetchAll("qMesas", {Value(std::string("N")), Value(table.label)}); });
        for (int i = 0; i < 3; ++i)
            timed([&] {
                ItemValues item;
                item.table = table.key;
                // Products fall between 1 and 2000; turn 1 adds 112, 149 and 186.
                item.product = std::to_string(1 + (turn_ * 3 + i) * 37 % 2000);
                item.description = "Produto " + item.product;
                item.remark = "zn " + o_.run + " t" + std::to_string(index_);
                item.waiter = "Maria da Silva";
                item.address = "naive-" + o_.run + "-" + std::to_string(index_);
                db_.addItem(item);
            });
        timed([&] { db_.fetchAll("qMesasI", {Value(table.key)}); });
        // Each terminal has its own PDA_ATIVO number, 200000 plus its index, so its delete and
        // insert touch only its own row.
        const Value terminal(static_cast<std::int64_t>(200000 + index_));
        timed([&] { db_.execute("delete from PDA_ATIVO \r\n where NR=?\r\n", {terminal}); });
        timed([&] {
            db_.execute("insert into PDA_ATIVO(NR,IP) \r\n values(?,?) \r\n",
                        {terminal, Value("naive-" + o_.run + "-" + std::to_string(index_))});
        });
    }

private:
    static constexpr std::array<const char*, 6> searches{
        "%HEINEKEN%", "%MOJITO%", "%GUARAN%", "%COCA-COLA%", "%SKOL%", "%CAIPIRINHA DE K%"};
    const NaiveOptions& o_;
    const int index_;
    DirectDatabase& db_;
    std::string aux_;
    std::size_t turn_ = 0;
};

} // namespace

NaiveResult runNaive(const NaiveOptions& o) {
    NaiveResult result;
    TableSet tables;
    // There is at least one table even when tables is zero or negative, so the modulo in the
    // rounds never divides by zero.
    for (int k = 0; k < std::max(1, o.tables); ++k)
        tables.push_back({"zn-" + o.run + "-m" + std::to_string(k + 1), 0});
    std::latch ready(o.terminals);
    std::latch go(1);
    std::mutex mutex;
    Clock::time_point begin;
    std::vector<std::thread> threads;
    for (int i = 0; i < o.terminals; ++i)
        threads.emplace_back([&, i] {
            std::optional<DirectDatabase> db;
            LatencyLog log;
            try {
                db.emplace(o.database);
                // Tables are dealt round-robin: with 3 terminals, terminal 1 opens tables 1, 4, 7
                // and so on. Each key is written by one thread, before the go latch.
                for (std::size_t k = static_cast<std::size_t>(i); k < tables.size();
                     k += static_cast<std::size_t>(o.terminals))
                    tables[k].key = db->openTable(tables[k].label);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                if (result.problems.size() < 5)
                    result.problems.push_back(e.what());
                // A failed attachment leaves db empty. The thread still counts down and merges an
                // empty log, but it runs no rounds and is not counted as connected.
                db.reset();
            }
            ready.count_down();
            go.wait();
            if (db) {
                NaiveTerminal terminal(o, i, *db);
                try {
                    // Starting at n = i spreads the terminals over different tables. The deadline
                    // is checked only between rounds, so the last round may end after it.
                    for (std::size_t n = static_cast<std::size_t>(i);
                         Clock::now() < begin + o.duration; ++n)
                        terminal.round(tables[n % tables.size()], log);
                } catch (const std::exception& e) {
                    log.addError();
                    std::lock_guard lock(mutex);
                    if (result.problems.size() < 5)
                        result.problems.push_back(e.what());
                }
            }
            std::lock_guard lock(mutex);
            result.calls.merge(log);
            result.connected += db ? 1 : 0;
        });
    // begin is set only once every thread is ready, and before go releases them, so set-up time
    // stays outside the measured span.
    ready.wait();
    begin = Clock::now();
    go.count_down();
    for (auto& t : threads)
        t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return result;
}

} // namespace zelta::bench
