// Retry-safe calls: a request with an idempotency key runs once; retries get its reply.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/IdempotencyStore.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zelta::server::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Kind = IdempotencyStore::Claim::Kind;

std::string keyed(int id, std::string_view method, std::string_view params, std::string_view key) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
           std::string(method) + R"(","params":)" + std::string(params) + R"(,"idempotencyKey":")" +
           std::string(key) + "\"}\n";
}

std::string reply(int id, std::string_view result) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" +
           std::string(result) + "}";
}

// A clock the test moves by hand.
struct DrivenClock {
    std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> offset =
        std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(0s);
    SteadyClock clock() const {
        return [o = offset] { return std::chrono::steady_clock::time_point(o->load()); };
    }
    void advance(std::chrono::steady_clock::duration d) { *offset = offset->load() + d; }
};

ContainerOptions withStore(IdempotencyOptions store) {
    ContainerOptions o = TestClassServer::quickOptions();
    o.idempotency = std::move(store);
    return o;
}

TEST(Idempotency, ARetryAfterALostReplyGetsTheFirstReplyWithoutRunning) {
    TestClassServer server;
    {
        LineClient first(server.port());
        first.send(keyed(1, "TTest.Add", "[1]", "k-lost"));
    } // gone before reading the reply
    ASSERT_TRUE(server.state->runs.waitFor(1));

    LineClient retry(server.port());
    retry.send(keyed(7, "TTest.Add", "[1]", "k-lost"));
    EXPECT_EQ(retry.readLine(), reply(7, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

TEST(Idempotency, ARetryWaitsForTheFirstStillRunningEvenWhenItsConnectionIsGone) {
    TestClassServer server;
    {
        LineClient first(server.port());
        first.send(keyed(1, "TTest.Slow", "[]", "k-slow"));
        ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    }
    LineClient retry(server.port());
    retry.send(keyed(2, "TTest.Slow", "[]", "k-slow"));
    server.state->slowGate.open();
    EXPECT_EQ(retry.readLine(), reply(2, R"("slow done")"));
    EXPECT_EQ(server.state->slowEntered.value(), 1);
}

TEST(Idempotency, TwoConnectionsRacingOneKeyRunItOnce) {
    TestClassServer server;
    LineClient a(server.port());
    LineClient b(server.port());
    a.send(keyed(1, "TTest.Slow", "[]", "k-race"));
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    b.send(keyed(2, "TTest.Slow", "[]", "k-race"));
    server.state->slowGate.open();
    EXPECT_EQ(a.readLine(), reply(1, R"("slow done")"));
    EXPECT_EQ(b.readLine(), reply(2, R"("slow done")"));
    EXPECT_EQ(server.state->slowEntered.value(), 1);

    // Sent at the same moment, with no call waiting on a gate.
    LineClient c(server.port());
    LineClient d(server.port());
    std::thread tc([&] { c.send(keyed(3, "TTest.Add", "[2]", "k-race-2")); });
    std::thread td([&] { d.send(keyed(4, "TTest.Add", "[2]", "k-race-2")); });
    tc.join();
    td.join();
    EXPECT_EQ(c.readLine(), reply(3, "1"));
    EXPECT_EQ(d.readLine(), reply(4, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

TEST(Idempotency, AKeyReusedWithOtherArgumentsIsRefusedAndNothingRuns) {
    TestClassServer server;
    LineClient client(server.port());
    client.send(keyed(1, "TTest.Add", "[1]", "k-one"));
    EXPECT_EQ(client.readLine(), reply(1, "1"));
    const std::string refused =
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Idempotency key reused with different arguments"}})";
    client.send(keyed(2, "TTest.Add", "[2]", "k-one"));
    EXPECT_EQ(client.readLine(), refused);
    client.send(keyed(2, "TTest.Count", "[]", "k-one"));
    EXPECT_EQ(client.readLine(), refused);
    EXPECT_EQ(server.state->runs.value(), 1);

    // The same values by name, or written differently, are the same arguments.
    client.send(keyed(3, "ttest.add", R"({"quantity":1.0})", "k-one"));
    EXPECT_EQ(client.readLine(), reply(3, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

TEST(Idempotency, AnErrorReplyIsKeptToo) {
    TestClassServer server;
    LineClient client(server.port());
    const std::string failed = R"(,"error":{"code":-32000,"message":"negative quantity"}})";
    client.send(keyed(1, "TTest.Add", "[-1]", "k-err"));
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":1)" + failed);
    client.send(keyed(2, "TTest.Add", "[-1]", "k-err"));
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":2)" + failed);
    EXPECT_EQ(server.state->runs.value(), 1);
}

TEST(Idempotency, ARequestRefusedBeforeRunningKeepsNothing) {
    TestClassServer server;
    LineClient client(server.port());
    client.send(keyed(1, "TTest.Add", R"(["one"])", "k-fix"));
    EXPECT_EQ(json::parse(*client.readLine()).at("error").at("code"), -32602);
    client.send(keyed(2, "TTest.Addd", "[1]", "k-fix"));
    EXPECT_EQ(json::parse(*client.readLine()).at("error").at("code"), -32601);
    client.send(keyed(3, "TTest.Add", "[1]", "k-fix"));
    EXPECT_EQ(client.readLine(), reply(3, "1"));
}

TEST(Idempotency, RequestsWithoutAKeyRunEveryTime) {
    TestClassServer server;
    LineClient client(server.port());
    EXPECT_EQ(client.call("TTest.Add", "[1]"), 1);
    EXPECT_EQ(client.call("TTest.Add", "[1]"), 2);
}

TEST(Idempotency, ANotificationWithAKeyRunsOnceAndItsReplyIsKept) {
    TestClassServer server;
    LineClient client(server.port());
    client.send(R"({"method":"TTest.Add","params":[5],"idempotencyKey":"k-note"})"
                "\n");
    client.send(keyed(1, "TTest.Add", "[5]", "k-note"));
    EXPECT_EQ(client.readLine(), reply(1, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

TEST(Idempotency, TheKeyMustBeAStringOfOneTo128Characters) {
    struct Case {
        const char* what;
        std::string key; // JSON text of the member's value
        bool accepted;
    };
    std::string accented;
    for (int i = 0; i < 128; ++i)
        accented += "\xC3\xA9";
    const std::vector<Case> cases = {
        {"empty", R"("")", false},
        {"a number", "5", false},
        {"null", "null", false},
        {"129 characters", '"' + std::string(129, 'k') + '"', false},
        {"128 characters", '"' + std::string(128, 'k') + '"', true},
        {"128 two-byte characters", '"' + accented + '"', true},
    };
    TestClassServer server;
    LineClient client(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.send(R"({"id":1,"method":"TTest.Count","idempotencyKey":)" + c.key + "}\n");
        const json::value r = json::parse(*client.readLine());
        if (c.accepted) {
            EXPECT_TRUE(r.as_object().contains("result"));
        } else {
            EXPECT_EQ(r.at("error").at("code"), -32600);
            EXPECT_EQ(r.at("error").at("message"),
                      "Invalid request: \"idempotencyKey\" must be a string of 1 to 128 "
                      "characters");
        }
    }
}

TEST(Idempotency, KeptRepliesExpireAfterFifteenMinutes) {
    DrivenClock time;
    TestClassServer server(withStore({100000, std::chrono::minutes(15), time.clock()}));
    LineClient client(server.port());
    client.send(keyed(1, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(1, "1"));

    time.advance(14min + 59s);
    client.send(keyed(2, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(2, "1"));

    time.advance(1s);
    client.send(keyed(3, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(3, "2"));
    EXPECT_EQ(server.state->runs.value(), 2);
}

TEST(Idempotency, TheOldestKeysGoFirstWhenTheStoreIsFull) {
    TestClassServer server(withStore({3, std::chrono::minutes(15), {}}));
    LineClient client(server.port());
    for (int i = 1; i <= 4; ++i) {
        client.send(keyed(i, "TTest.Add", "[1]", "k" + std::to_string(i)));
        EXPECT_EQ(client.readLine(), reply(i, std::to_string(i)));
    }
    client.send(keyed(5, "TTest.Add", "[1]", "k4")); // still kept
    EXPECT_EQ(client.readLine(), reply(5, "4"));
    client.send(keyed(6, "TTest.Add", "[1]", "k1")); // dropped: runs again
    EXPECT_EQ(client.readLine(), reply(6, "5"));
}

TEST(Idempotency, KeysOutliveAStopAndStartOfTheSameServer) {
    TestClassServer server;
    {
        LineClient client(server.port());
        client.send(keyed(1, "TTest.Add", "[1]", "k-restart"));
        EXPECT_EQ(client.readLine(), reply(1, "1"));
    }
    server.container->stop();
    server.container->start();
    LineClient client(server.port());
    client.send(keyed(2, "TTest.Add", "[1]", "k-restart"));
    EXPECT_EQ(client.readLine(), reply(2, "1"));
}

// The store itself, where a test needs more keys or paths than a server shows readily.

TEST(IdempotencyStore, HoldsAtMostItsDefaultBound) {
    DrivenClock time;
    IdempotencyStore store({100000, std::chrono::minutes(15), time.clock()});
    for (int i = 0; i <= 100000; ++i)
        store.claim("key" + std::to_string(i), "f").complete("r");
    EXPECT_EQ(store.size(), 100000u);
    EXPECT_EQ(store.claim("key100000", "f").kind(), Kind::Kept);
    EXPECT_EQ(store.claim("key1", "f").kind(), Kind::Kept);
    EXPECT_EQ(store.claim("key0", "f").kind(), Kind::Run); // the oldest went
}

TEST(IdempotencyStore, AFirstRequestGivingUpLetsAWaitingOneRun) {
    IdempotencyStore store;
    std::optional<IdempotencyStore::Claim> first(store.claim("k", "f"));
    ASSERT_EQ(first->kind(), Kind::Run);
    std::atomic<int> secondKind{-1};
    std::thread second([&] {
        IdempotencyStore::Claim c = store.claim("k", "f");
        secondKind = static_cast<int>(c.kind());
        c.complete("second's reply");
    });
    // Give the second request time to start waiting; either order must end the same way.
    std::this_thread::sleep_for(50ms);
    first.reset(); // ended without a reply
    second.join();
    EXPECT_EQ(secondKind, static_cast<int>(Kind::Run));
    IdempotencyStore::Claim third = store.claim("k", "f");
    ASSERT_EQ(third.kind(), Kind::Kept);
    EXPECT_EQ(third.keptReply(), "second's reply");
}

TEST(IdempotencyStore, ExpiredRepliesMakeRoom) {
    DrivenClock time;
    IdempotencyStore store({10, std::chrono::minutes(15), time.clock()});
    for (int i = 0; i < 10; ++i)
        store.claim("old" + std::to_string(i), "f").complete("r");
    time.advance(15min);
    store.claim("new", "f").complete("r");
    EXPECT_EQ(store.size(), 1u);
}

} // namespace
} // namespace zelta::server::test
