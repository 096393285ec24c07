// The load driver's figures are only worth something if its terminals really do a waiter's
// work and its check really finds lost or doubled items. Real server, real sockets, real
// embedded databases.

#include "bench/load/DatabaseCheck.h"
#include "bench/load/InProcessServer.h"
#include "bench/load/LoadRun.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelta::bench {
namespace {

using firebird::Value;

// The id goes with the result because the check finds the run's rows in the database by it.
struct FlowRun {
    LoadResult result;
    std::string id;
};

// The server listens on port 0 and hands the chosen port to the driver; it stops when this
// returns, after runLoad has finished. Every run has two rounds and two tables.
FlowRun runFlow(const test::TestDatabase& db, int terminals, int depth, std::string id,
                std::string_view mix = defaultMix()) {
    InProcessServer server(DatabaseTarget{db.path(), db.password()}, 0);
    LoadOptions o;
    o.port = server.port();
    o.terminals = terminals;
    o.rounds = 2;
    o.depth = depth;
    o.tables = 2;
    o.mix = parseMix(mix);
    o.run = id;
    return {runLoad(o), std::move(id)};
}

// Compares what the database holds with the ledgers in which the terminals noted what they added.
CheckResult check(const test::TestDatabase& db, const FlowRun& run) {
    return checkDatabase(db.params(), run.id, run.result.ledgers);
}

TEST(LoadDriver, TerminalsRunTheWaitersRoundAndEveryItemIsThereOnce) {
    // Each depth gets a fresh database, so the counts below are of that run alone.
    for (int depth : {1, 4}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        auto db = test::TestDatabase::embedded(test::Seed::Small);
        const FlowRun run = runFlow(db, 3, depth, "t" + std::to_string(depth));
        EXPECT_EQ(run.result.connected, 3);
        EXPECT_EQ(run.result.brokenConnections, 0);
        EXPECT_TRUE(run.result.problems.empty()) << run.result.problems.front();
        std::uint64_t errors = 0;
        for (const LatencyLog& step : run.result.steps)
            errors += step.errors();
        EXPECT_EQ(errors, 0u);
        // Two rounds of three items on each terminal, and two bindings (release, bind) per round.
        EXPECT_EQ(run.result.steps[static_cast<std::size_t>(Step::InsertMt)].calls(), 18u);
        EXPECT_EQ(run.result.steps[static_cast<std::size_t>(Step::AtivaPDA)].calls(), 12u);
        const CheckResult c = check(db, run);
        EXPECT_TRUE(c.passed()) << c.faults.front();
        EXPECT_EQ(c.itemsExpected, 18u);
        EXPECT_EQ(c.itemsFound, 18u);
        EXPECT_EQ(c.printsFound, 18u);
        // Each terminal is bound once at the end.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PDA_ATIVO WHERE IP STARTING WITH ?",
                            {Value(std::string("load-" + run.id + "-"))}),
                  Value(std::int64_t{3}));
    }
}

TEST(LoadDriver, TheRoundsServeTheRunsOpenTablesUnlessTheMixOpensItsOwn) {
    struct Case {
        std::string mix;
        std::int64_t tablesOpened; // by 3 terminals in 2 rounds
        std::uint64_t items;
    };
    const std::vector<Case> cases = {
        {std::string(defaultMix()), 2, 18},  // the run's two tables, whatever the rounds
        {"CriaMC,dspMesas,Insert_Mt", 9, 6}, // each terminal: one before the rounds, one a round
    };
    // Default mix: the 3 terminals share the run's 2 tables and add 3 × 2 × 3 = 18 items; with
    // CriaMC each terminal opens 1 + 2 = 3 tables, 9 in all, and adds one item a round, 3 × 2 = 6.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mix);
        auto db = test::TestDatabase::embedded(test::Seed::Small);
        const FlowRun run = runFlow(db, 3, 2, "o" + std::to_string(i), c.mix);
        EXPECT_TRUE(run.result.problems.empty()) << run.result.problems.front();
        // This run's tables are those whose card starts with "zl-" and the run id.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM MESAS_ABERTAS WHERE MESA_CARTAO STARTING WITH ?",
                            {Value("zl-" + run.id + "-")}),
                  Value(c.tablesOpened));
        const CheckResult checked = check(db, run);
        EXPECT_TRUE(checked.passed()) << checked.faults.front();
        EXPECT_EQ(checked.itemsFound, c.items);
    }
}

// One terminal, two rounds; then the database is altered three ways: one item's row deleted, a
// second copy of another item added in the same open table with the same remark, and the run's
// latest print request deleted.
TEST(LoadDriver, TheCheckFindsItemsAndPrintRequestsLostOrDoubled) {
    auto db = test::TestDatabase::embedded(test::Seed::Small);
    const FlowRun run = runFlow(db, 1, 1, "f1");
    ASSERT_TRUE(check(db, run).passed());
    // Remarks tell the items apart, so the altered rows are found by them and the faults quote
    // them.
    const std::string lost = run.result.ledgers[0].items[0].remark;
    const std::string doubled = run.result.ledgers[0].items[1].remark;
    db.execute("DELETE FROM MESAS_ITENS WHERE OBS = ?", {Value(lost)});
    db.execute("EXECUTE PROCEDURE INSERT_MT (1, (SELECT COD_MESAS_ABERTAS FROM MESAS_ITENS WHERE "
               "OBS = ?), NULL, '1', 'x', NULL, 1, NULL, NULL, NULL, NULL, ?, 101, 'x', 'x', "
               "NULL, 'elsewhere', 1)",
               {Value(doubled), Value(doubled)});
    db.execute("DELETE FROM PDA_PRINT WHERE CODIGO = (SELECT MAX(CODIGO) FROM PDA_PRINT"
               " WHERE IP STARTING WITH ?)",
               {Value(std::string("load-f1-"))});

    const CheckResult c = check(db, run);
    EXPECT_FALSE(c.passed());
    // True when any fault message contains the text.
    auto reported = [&](const std::string& text) {
        for (const std::string& f : c.faults)
            if (f.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(reported("\"" + lost + "\" was added but is missing"));
    EXPECT_TRUE(reported("\"" + doubled + "\" is there 2 times"));
    EXPECT_TRUE(reported("print requests for"));
}

// Names are case-sensitive and joined by commas, and "*n" repeats a step n times; an empty list,
// an empty entry, and a count of zero or not a number are refused.
TEST(LoadDriver, MixesByName) {
    EXPECT_EQ(parseMix("EchoString"), std::vector<Step>{Step::Echo});
    EXPECT_EQ(parseMix("dsEstoque%,Insert_Mt*2"),
              (std::vector<Step>{Step::EstoqueAll, Step::InsertMt, Step::InsertMt}));
    for (const char* wrong : {"", "Insert_Mt*0", "Insert_Mt*x", "dsestoque", "EchoString,,"}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(parseMix(wrong), std::invalid_argument);
    }
}

} // namespace
} // namespace zelta::bench
