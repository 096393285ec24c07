// The turns at the database on their own: arrival order, the limit, and a stalled turn that
// lets the next session go ahead. The same with the real server, real sockets and a real lock
// wait is in tests/reliability/DatabaseTurnsLoadTest.cpp.

#include "session/DatabaseTurns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelta::session {
namespace {

using namespace std::chrono_literals;

// Polls for another thread's progress; never a measure of speed.
template <class Condition> bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

constexpr auto never = std::chrono::hours(1);

TEST(DatabaseTurns, SessionsThatWaitGetTheirTurnInArrivalOrder) {
    DatabaseTurns turns({1, never});
    std::optional<DatabaseTurns::Turn> first(turns.take());
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> sessions;
    for (int i = 0; i < 6; ++i) {
        sessions.emplace_back([&, i] {
            DatabaseTurns::Turn turn = turns.take();
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        // The next one arrives only once this one is in line.
        ASSERT_TRUE(eventually([&] { return turns.waiting() == static_cast<std::size_t>(i + 1); }));
    }
    first.reset();
    for (auto& s : sessions)
        s.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(turns.running(), 0u);
    EXPECT_EQ(turns.waiting(), 0u);
}

TEST(DatabaseTurns, NeverMoreSessionsAtOnceThanTheLimit) {
    for (std::size_t limit : {1u, 3u}) {
        SCOPED_TRACE(limit);
        DatabaseTurns turns({limit, never});
        std::atomic<std::size_t> inside{0}, most{0};
        std::vector<std::thread> sessions;
        for (int i = 0; i < 16; ++i)
            sessions.emplace_back([&] {
                for (int round = 0; round < 50; ++round) {
                    DatabaseTurns::Turn turn = turns.take();
                    const std::size_t now = ++inside;
                    std::size_t seen = most;
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    --inside;
                }
            });
        for (auto& s : sessions)
            s.join();
        EXPECT_LE(most.load(), limit);
        EXPECT_EQ(turns.running(), 0u);
    }
}

TEST(DatabaseTurns, ATurnHeldTooLongLetsTheNextSessionGoAhead) {
    DatabaseTurns turns({1, 20ms});
    std::optional<DatabaseTurns::Turn> stuck(turns.take()); // a lock wait that does not end
    auto next = std::async(std::launch::async, [&] { DatabaseTurns::Turn turn = turns.take(); });
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready) << "the next session stalled too";
    next.get();
    EXPECT_EQ(turns.stalled(), 1u);
    EXPECT_EQ(turns.running(), 0u);

    // The stalled turn ends late: it frees no place it no longer had.
    std::optional<DatabaseTurns::Turn> fresh(turns.take());
    stuck.reset();
    EXPECT_EQ(turns.stalled(), 0u);
    EXPECT_EQ(turns.running(), 1u);
}

TEST(DatabaseTurns, TheLimitIsAtLeastOne) {
    EXPECT_THROW(DatabaseTurns({0, never}), std::invalid_argument);
}

} // namespace
} // namespace zelta::session
