// The Firebird server stops and starts again while terminals add items. Calls fail with the
// database's own error while it is away; the server never crashes or drops a terminal; nothing
// is half-written; sessions opened after the restart work.
//
// Stops the machine's shared Firebird server: CTest runs it alone.

#include "client/Errors.h"
#include "tests/reliability/LiveServer.h"
#include "tests/support/Process.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <thread>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

void firebirdServer(const std::string& action) {
    const auto result = test::runProcess({ZELTA_SOURCE_DIR "/scripts/firebird-server", action});
    if (result.exitCode != 0)
        throw std::runtime_error("scripts/firebird-server " + action + " failed:\n" +
                                 result.output);
}

// Starts the Firebird server again however the test ends.
struct RestartGuard {
    ~RestartGuard() {
        try {
            firebirdServer("start");
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
        }
    }
};

class FirebirdRestart : public test::ServerDatabaseTest {
protected:
    void SetUp() override {
        ServerDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        if (geteuid() != 0)
            GTEST_SKIP() << "Stopping the Firebird server needs root (scripts/firebird-server).";
    }
};

struct Terminal {
    std::int64_t table = 0;
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    std::atomic<int> broken{0}; // connection errors: the server dropped or did not answer
    std::mutex mutex;
    std::map<std::string, int> errors; // "code: message" and how often
};

TEST_F(FirebirdRestart, CallsFailWithTheDatabasesErrorAndSessionsAfterTheRestartWork) {
    LiveServer server(createOnServer(test::Seed::Small));
    constexpr int count = 8;
    std::vector<Terminal> terminals(count);
    for (int i = 0; i < count; ++i)
        terminals[i].table = server.openTable("Mesa " + std::to_string(i));

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (auto& t : terminals) {
        load.emplace_back([&server, &t, &stop] {
            auto connection = server.terminal(60s);
            for (int code = 0; !stop; ++code) {
                try {
                    connection.call(
                        "TServerMethods1.Insert_Mt",
                        json::array{code, t.table, "1", "Coca", 1, "", 9, "Ana", "10.0.0.5", 0});
                    ++t.succeeded;
                } catch (const client::RemoteCallError& e) {
                    ++t.failed;
                    std::lock_guard lock(t.mutex);
                    ++t.errors[std::to_string(e.code()) + ": " + e.what()];
                    std::this_thread::sleep_for(10ms);
                } catch (const client::ConnectionError&) {
                    ++t.broken;
                    return;
                }
            }
        });
    }
    std::map<const Terminal*, int> okBeforeStop;
    {
        RestartGuard guard;
        ASSERT_TRUE(eventually([&] {
            for (auto& t : terminals)
                if (t.succeeded < 5)
                    return false;
            return true;
        }));
        firebirdServer("stop");
        EXPECT_TRUE(eventually([&] {
            for (auto& t : terminals)
                if (t.failed == 0 && t.broken == 0)
                    return false;
            return true;
        }));
    }
    // Started again by the guard. A session whose attachment died keeps its error; a new
    // session opens a new attachment.
    auto fresh = server.terminal();
    const auto table = server.openTable("Mesa depois");
    EXPECT_EQ(fresh.call("TServerMethods1.Insert_Mt",
                         json::array{1, table, "1", "Coca", 1, "", 9, "Ana", "10.0.0.5", 0}),
              json::value());
    stop = true;
    for (auto& thread : load)
        thread.join();

    for (auto& t : terminals) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(t.broken, 0) << "the server dropped a terminal";
        EXPECT_GT(t.failed, 0);
        for (const auto& [error, times] : t.errors) {
            // The database's own message, e.g. the network error of a lost attachment.
            EXPECT_EQ(error.rfind("-32000: ", 0), 0u) << error;
            EXPECT_GT(error.size(), std::string("-32000: ").size() + 10) << error;
        }
        const auto items = std::get<std::int64_t>(server.db().scalar(
            "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {t.table}));
        const auto prints = std::get<std::int64_t>(
            server.db().scalar("select count(*) from PDA_PRINT where ID = ?", {t.table}));
        EXPECT_EQ(items, prints) << "an item without its print request, or the reverse";
        // Every acknowledged item is there; at most the one call in flight at the stop may
        // have committed without its reply getting through.
        EXPECT_GE(items, t.succeeded.load());
        EXPECT_LE(items, t.succeeded.load() + 1);
    }
    std::map<std::string, int> all;
    for (auto& t : terminals)
        for (const auto& [error, times] : t.errors)
            all[error] += times;
    for (const auto& [error, times] : all)
        std::cout << times << " x " << error << "\n";
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});
}

} // namespace
} // namespace zelta::reliability
