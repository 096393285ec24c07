// The turns at the database in the real server, over real sockets, on a real database: calls
// that never touch the database pass every queue, and sessions stuck in a lock wait hold back
// nobody, however many of them there are.

#include "tests/reliability/LiveServer.h"
#include "tests/reliability/PrintBlocker.h"
#include "tests/reliability/RawSocket.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

std::string line(std::string_view method, json::array params, int id) {
    return client::requestLine({"TServerMethods1." + std::string(method), std::move(params), {}},
                               id) +
           "\n";
}

std::string waiterLookup(int id) {
    return line("AS_GetRecords",
                json::array{"dspFuncionarios", -1, 0, "",
                            json::array{json::object{{"name", "SENHA"},
                                                     {"type", "string"},
                                                     {"direction", "input"},
                                                     {"value", "1234"}},
                                        json::object{{"name", "COD_FUNC"},
                                                     {"type", "integer"},
                                                     {"direction", "input"},
                                                     {"value", 101}}},
                            nullptr},
                id);
}

bool isResult(const std::optional<std::string>& reply) {
    return reply && reply->find("\"result\"") != std::string::npos &&
           reply->find("\"error\"") == std::string::npos;
}

TEST(DatabaseTurns, CallsThatNeverTouchTheDatabaseAreNeverHeldBack) {
    auto turns = std::make_shared<session::DatabaseTurns>(
        session::DatabaseTurns::Limits{1, std::chrono::hours(1)});
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), {}, turns);
    // Warm: the session has its module and its attachment before the database is taken.
    RawSocket reader(server.port());
    reader.send(waiterLookup(1));
    ASSERT_TRUE(isResult(reader.readLine()));

    std::optional<session::DatabaseTurns::Turn> taken(turns->take());
    reader.send(waiterLookup(2));
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 1; }));

    RawSocket other(server.port());
    const std::vector<std::string> calls = {
        line("EchoString", json::array{"Mesa 12"}, 1),
        line("ReverseString", json::array{"abc"}, 2),
        line("AS_GetProviderNames", json::array{}, 3),
        R"({"jsonrpc":"2.0","id":4,"method":"DSAdmin.GetPlatformName","params":[]})"
        "\n",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        other.send(call);
        EXPECT_TRUE(isResult(other.readLine(30s)));
    }
    EXPECT_EQ(turns->waiting(), 1u) << "the database call went ahead of its turn";

    taken.reset();
    EXPECT_TRUE(isResult(reader.readLine(30s)));
}

TEST(DatabaseTurns, SessionsInALockWaitHoldBackNoOtherTerminal) {
    const std::size_t limit = session::DatabaseTurns::defaultLimits().running;
    const int stuck = static_cast<int>(limit) + 4; // more than all the turns there are
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    const auto table = server.openTable("Mesa 1");

    PrintBlocker blocker(server.db(), stuck);
    std::vector<RawSocket> waiting;
    for (int i = 0; i < stuck; ++i) {
        waiting.emplace_back(server.port());
        waiting.back().send(
            line("Insert_Mt",
                 json::array{i, table, "1", "Coca-Cola Lata", 1, "", 9, "Ana", "10.0.0.5", 0}, i));
    }
    // Each gets past the turns into the lock wait, however few turns there are.
    ASSERT_TRUE(eventually([&] { return waitingPrintRequests(server.db()) == stuck; }))
        << waitingPrintRequests(server.db()) << " calls in the lock wait";

    // Meanwhile other terminals read from the database as usual.
    std::vector<RawSocket> others;
    for (int i = 0; i < 3; ++i) {
        others.emplace_back(server.port());
        others.back().send(waiterLookup(i));
    }
    for (auto& t : others)
        EXPECT_TRUE(isResult(t.readLine(60s)));

    blocker.release();
    for (auto& t : waiting)
        EXPECT_TRUE(isResult(t.readLine(60s)));
    EXPECT_EQ(std::get<std::int64_t>(server.db().scalar(
                  "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table})),
              stuck);
}

} // namespace
} // namespace zelta::reliability
