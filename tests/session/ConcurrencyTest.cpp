// Many sessions writing at once, each through its own module and attachment.

#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <exception>
#include <mutex>
#include <thread>

namespace zelta::tests {
namespace {

// Twenty threads, each with its own module, add five items to one of four tables. Each item code
// encodes its session: session 7, item 3 is 703 and goes to tableKeys[7 % 4], that is
// tableKeys[3].
TEST(ConcurrentSessions, TwentySessionsAddingItemsLoseNothingAndDoubleNothing) {
    TestSession session;
    constexpr int sessions = 20, tables = 4, itemsEach = 5;

    std::vector<std::int32_t> tableKeys;
    {
        auto opener = session.module();
        for (int t = 0; t < tables; ++t)
            opener->CriaMC("", "Cliente", "Mesa " + std::to_string(t), "1", "Ana");
        for (const auto& row : session.db().query("select CODIGO from MESAS_ABERTAS order by 1"))
            tableKeys.push_back(static_cast<std::int32_t>(std::get<std::int64_t>(row[0])));
    }
    ASSERT_EQ(tableKeys.size(), std::size_t{tables});

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s) {
        // s is captured by value and the rest by reference. An exception is recorded under the
        // mutex instead of escaping the thread.
        threads.emplace_back([&, s] {
            try {
                auto module = session.module();
                for (int i = 0; i < itemsEach; ++i)
                    module->Insert_Mt(s * 100 + i, tableKeys[s % tables], "22", "CHOPP", 1, "", s,
                                      "Garçom " + std::to_string(s), "10.0.1." + std::to_string(s),
                                      0);
            } catch (const std::exception& e) {
                std::lock_guard lock(failuresMutex);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(failures.empty()) << failures.front();

    auto& db = session.db();
    using firebird::Value;
    // 20 × 5 = 100 items, with 100 distinct origins and 100 print requests: no item lost or
    // doubled.
    EXPECT_EQ(db.scalar("select count(*) from MESAS_ITENS"),
              Value(std::int64_t{sessions * itemsEach}));
    EXPECT_EQ(db.scalar("select count(distinct COD_ORIGEM) from MESAS_ITENS"),
              Value(std::int64_t{sessions * itemsEach}));
    EXPECT_EQ(db.scalar("select count(*) from PDA_PRINT"),
              Value(std::int64_t{sessions * itemsEach}));
    // Every item sits on its session's table.
    for (const auto& row : db.query("select COD_ORIGEM, COD_MESAS_ABERTAS from MESAS_ITENS")) {
        auto origin = std::get<std::int64_t>(row[0]);
        // origin / 100 recovers the session and % tables its table: 1904 gives session 19 and
        // table index 3.
        EXPECT_EQ(std::get<std::int64_t>(row[1]), tableKeys[origin / 100 % tables]) << origin;
    }
    // One print request for each, from the terminal that added it.
    for (auto key : tableKeys) {
        SCOPED_TRACE(key);
        // Each table serves 20 / 4 = 5 sessions of 5 items, so 25.
        auto perTable = Value(std::int64_t{sessions / tables * itemsEach});
        EXPECT_EQ(db.scalar("select count(*) from PDA_PRINT where ID = ?", {std::int64_t{key}}),
                  perTable);
        // Counts the print requests for a table whose IP matches an item on that same table.
        EXPECT_EQ(db.scalar("select count(*) from PDA_PRINT p where ID = ? and exists "
                            "(select 1 from MESAS_ITENS i where i.COD_MESAS_ABERTAS = p.ID "
                            " and i.IP = p.IP)",
                            {std::int64_t{key}}),
                  perTable);
    }
}

} // namespace
} // namespace zelta::tests
