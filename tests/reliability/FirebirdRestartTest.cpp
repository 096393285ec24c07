// The Firebird server stops and starts again, three times, while terminals add items and read
// them back on the connections they opened before. While it is away calls fail with the
// database's own error; once it is back every session works again without reconnecting, each
// having failed at most one call for the restart; sessions idle through it fail none. Every
// item whose call succeeded is there once with its print request, and none whose call failed.
//
// Runs a Firebird server of its own, on a port of its own, to stop and start: the shared test
// server is others'. Needs root (scripts/firebird-server runs the server as the user firebird).

#include "client/Errors.h"
#include "tests/reliability/LiveServer.h"
#include "tests/support/Process.h"

#include <arpa/inet.h>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A Firebird server of this process's own (scripts/firebird-server on a port chosen from the
// process id), which this process's test databases use. Stopped, and its root removed, at the
// end.
class PrivateFirebirdServer {
public:
    PrivateFirebirdServer() : port_(freePort()) {
        // TestDatabase and the script both read the port from here.
        setenv("ZELTA_TEST_FB_PORT", std::to_string(port_).c_str(), 1);
        start();
    }
    ~PrivateFirebirdServer() {
        try {
            stop();
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
        }
        std::error_code ignored;
        std::filesystem::remove_all("/tmp/zelta-firebird-" + std::to_string(port_), ignored);
        unsetenv("ZELTA_TEST_FB_PORT");
    }
    PrivateFirebirdServer(const PrivateFirebirdServer&) = delete;
    PrivateFirebirdServer& operator=(const PrivateFirebirdServer&) = delete;

    void start() { run("start"); }
    void stop() { run("stop"); }

private:
    // One nobody listens on, from the process id, so that two runs at once take two.
    static int freePort() {
        for (int i = 0; i < 100; ++i) {
            const int port = 40000 + static_cast<int>((getpid() + i * 7919) % 20000);
            if (!listening(port))
                return port;
        }
        throw std::runtime_error("No free port for a Firebird server of the test's own");
    }
    static bool listening(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool taken =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return taken;
    }
    static void run(const std::string& action) {
        const auto result = test::runProcess({ZELTA_SOURCE_DIR "/scripts/firebird-server", action});
        if (result.exitCode != 0)
            throw std::runtime_error("scripts/firebird-server " + action + " failed:\n" +
                                     result.output);
    }
    int port_;
};

class FirebirdRestart : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "Running a Firebird server of the test's own needs root "
                            "(scripts/firebird-server runs it as the user firebird).";
        firebird_.emplace();
    }
    void TearDown() override { firebird_.reset(); }

    std::optional<PrivateFirebirdServer> firebird_;
};

// Counts restarts; a terminal whose call failed waits for the next one to end.
class Restarts {
public:
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    void ended() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Returns false when the test has finished instead.
    bool waitForMoreThan(int seen) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ > seen || finished_; });
        return count_ > seen;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool finished_ = false;
};

struct Terminal {
    std::int64_t table = 0;
    std::mutex mutex;
    std::set<int> added;  // codes of the calls that succeeded
    std::set<int> failed; // codes of the Insert_Mt calls that failed
    std::map<int, int> failuresByRestart;
    std::map<std::string, int> errors; // message and how often
    std::atomic<int> succeeded{0};     // calls of every kind
    std::atomic<bool> dropped{false};  // the server closed the connection

    void fail(int restart, const std::string& message) {
        std::lock_guard lock(mutex);
        ++failuresByRestart[restart];
        ++errors[message];
    }
    int failuresIn(int restart) {
        std::lock_guard lock(mutex);
        return failuresByRestart[restart];
    }
};

json::array insertMt(std::int64_t table, int code) {
    return {code, table, "1", "Coca", 1, "", 9, "Ana", "10.0.0.5", 0};
}

// The table's items, read through DS_DatItens.
json::value itemsOf(client::RpcConnection& c, std::int64_t table) {
    json::array params{json::object{{"name", "COD_MESAS_ABERTAS"},
                                    {"type", "integer"},
                                    {"direction", "input"},
                                    {"value", table}}};
    return c
        .call("TServerMethods1.AS_GetRecords",
              json::array{"DS_DatItens", -1, 0, "", params, nullptr})
        .at("RecsOut");
}

// Adds an item and reads the table's items, over and over. After a failed call it waits until
// the restart under way has ended, as a waiter would try again once the system is back.
void work(client::RpcConnection& connection, Terminal& t, Restarts& restarts,
          const std::atomic<bool>& stop) {
    for (int code = 1; !stop; ++code) {
        const int restart = restarts.count();
        const bool insert = code % 2 == 1;
        try {
            if (insert) {
                connection.call("TServerMethods1.Insert_Mt", insertMt(t.table, code));
                std::lock_guard lock(t.mutex);
                t.added.insert(code);
            } else {
                itemsOf(connection, t.table);
            }
            ++t.succeeded;
        } catch (const client::RemoteCallError& e) {
            if (insert) {
                std::lock_guard lock(t.mutex);
                t.failed.insert(code);
            }
            t.fail(restart, e.what());
            if (!restarts.waitForMoreThan(restart))
                return;
        } catch (const client::ConnectionError&) {
            t.dropped = true;
            return;
        }
    }
}

TEST_F(FirebirdRestart, EverySessionWorksAgainWithoutReconnectingAndNothingIsWrittenTwice) {
    LiveServer server(test::TestDatabase::onServer(test::Seed::Small));
    constexpr int busyCount = 8;
    constexpr int idleCount = 2;
    constexpr int restartCount = 3;
    std::vector<Terminal> busy(busyCount);
    std::vector<Terminal> idle(idleCount);
    for (auto* group : {&busy, &idle})
        for (std::size_t i = 0; i < group->size(); ++i)
            (*group)[i].table =
                server.openTable((group == &busy ? "Mesa " : "Idle ") + std::to_string(i));

    // Idle sessions attach, then wait through each restart without a call.
    std::vector<client::RpcConnection> idleConnections;
    for (auto& t : idle) {
        idleConnections.push_back(server.terminal(60s));
        idleConnections.back().call("TServerMethods1.Insert_Mt", insertMt(t.table, 1));
        t.added.insert(1);
    }

    Restarts restarts;
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (auto& t : busy) {
        load.emplace_back([&server, &t, &restarts, &stop] {
            auto connection = server.terminal(60s);
            work(connection, t, restarts, stop);
        });
    }
    struct Finish {
        Restarts& restarts;
        std::atomic<bool>& stop;
        std::vector<std::thread>& load;
        ~Finish() {
            stop = true;
            restarts.finish();
            for (auto& thread : load)
                thread.join();
        }
    } finish{restarts, stop, load};

    auto everyBusy = [&](auto condition) {
        return eventually([&] {
            for (auto& t : busy)
                if (!condition(t))
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(everyBusy([](Terminal& t) { return t.succeeded >= 10; }));
    const auto descriptors = openDescriptors();
    for (int r = 0; r < restartCount; ++r) {
        SCOPED_TRACE("restart " + std::to_string(r + 1));
        firebird_->stop();
        // Every busy terminal meets the stop: its call fails, then it waits for the restart.
        EXPECT_TRUE(everyBusy([&](Terminal& t) { return t.failuresIn(r) > 0; }));
        firebird_->start();
        std::map<Terminal*, int> before;
        for (auto& t : busy)
            before[&t] = t.succeeded;
        restarts.ended();
        // Back: every session works again on its open connection.
        EXPECT_TRUE(everyBusy([&](Terminal& t) { return t.succeeded >= before[&t] + 10; }))
            << "a session does not work again after the restart";
        for (std::size_t i = 0; i < idle.size(); ++i) {
            // Nothing of its next call had reached the database when it met the broken
            // attachment: it runs on a new one and succeeds.
            const int code = r + 2;
            EXPECT_NO_THROW(idleConnections[i].call("TServerMethods1.Insert_Mt",
                                                    insertMt(idle[i].table, code)));
            idle[i].added.insert(code);
            EXPECT_EQ(itemsOf(idleConnections[i], idle[i].table), code);
        }
    }
    // A dropped attachment leaves nothing behind: each session holds one connection to the
    // database, as before the restarts.
    EXPECT_LE(openDescriptors(), descriptors + 2) << descriptorList();
    std::cout << "descriptors: " << descriptors << " before the restarts, " << openDescriptors()
              << " after\n";
    stop = true;
    restarts.finish();
    for (auto& thread : load)
        thread.join();
    load.clear();

    std::map<std::string, int> all;
    for (auto* group : {&busy, &idle}) {
        for (auto& t : *group) {
            SCOPED_TRACE("table " + std::to_string(t.table));
            EXPECT_FALSE(t.dropped) << "the server dropped a terminal";
            for (const auto& [restart, failures] : t.failuresByRestart)
                EXPECT_LE(failures, 1) << "restart " << restart + 1;
            for (const auto& [error, times] : t.errors) {
                all[error] += times;
                // The database's own message, e.g. the network error of a lost attachment.
                EXPECT_GT(error.size(), 10u) << error;
            }
            // Each added item once, with its print request; none whose call failed.
            std::multiset<int> codes;
            for (const auto& row : server.db().query(
                     "select COD_ORIGEM from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {t.table}))
                codes.insert(static_cast<int>(std::get<std::int64_t>(row.at(0))));
            EXPECT_EQ(codes, std::multiset<int>(t.added.begin(), t.added.end()));
            const auto prints = std::get<std::int64_t>(
                server.db().scalar("select count(*) from PDA_PRINT where ID = ?", {t.table}));
            EXPECT_EQ(prints, static_cast<std::int64_t>(codes.size()));
        }
    }
    for (const auto& [error, times] : all)
        std::cout << times << " x " << error << "\n";
    for (auto& t : busy)
        std::cout << "table " << t.table << ": " << t.added.size() << " items added, "
                  << t.failed.size() << " Insert_Mt failed\n";
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});
}

} // namespace
} // namespace zelta::reliability
