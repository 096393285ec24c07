// Retry-safe calls: a request with an idempotency key runs once; retries get its reply.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/IdempotencyStore.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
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

// Builds one request line, with params inserted as raw JSON text and a trailing newline because
// the server reads one request per line. For example, keyed(1, "TTest.Add", "[1]", "k") gives
// {"jsonrpc":"2.0","id":1,"method":"TTest.Add","params":[1],"idempotencyKey":"k"}.
std::string keyed(int id, std::string_view method, std::string_view params, std::string_view key) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
           std::string(method) + R"(","params":)" + std::string(params) + R"(,"idempotencyKey":")" +
           std::string(key) + "\"}\n";
}

// The compact reply text expected from readLine, which has no trailing newline.
std::string reply(int id, std::string_view result) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" +
           std::string(result) + "}";
}

// A clock the test moves by hand.
struct DrivenClock {
    // The offset lives behind a shared_ptr so that every clock copy handed to a store sees later
    // advances. It is atomic because server threads read it while the test moves it.
    std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> offset =
        std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(0s);
    // Each call returns the epoch plus the current offset, so time starts at zero and moves only
    // through advance.
    SteadyClock clock() const {
        return [o = offset] { return std::chrono::steady_clock::time_point(o->load()); };
    }
    // Adds d to the shared offset; every clock returned earlier reads the new time on its next
    // call.
    void advance(std::chrono::steady_clock::duration d) { *offset = offset->load() + d; }
};

// Quick options with the idempotency store settings replaced.
ContainerOptions withStore(IdempotencyOptions store) {
    ContainerOptions o = TestClassServer::quickOptions();
    o.idempotency = std::move(store);
    return o;
}

// TTest.Add returns how many times it has run in this server (1, then 2 at
// RequestsWithoutAKeyRunEveryTime), so a result of 1 on a retry shows the call ran once.
TEST(Idempotency, ARetryAfterALostReplyGetsTheFirstReplyWithoutRunning) {
    TestClassServer server;
    {
        LineClient first(server.port());
        first.send(keyed(1, "TTest.Add", "[1]", "k-lost"));
    } // gone before reading the reply
    // Waits until the first call has run, so the retry arrives after it completed and meets the
    // kept reply.
    ASSERT_TRUE(server.state->runs.waitFor(1));

    LineClient retry(server.port());
    retry.send(keyed(7, "TTest.Add", "[1]", "k-lost"));
    // The kept result comes back under the retry's own id, 7, not the first request's id.
    EXPECT_EQ(retry.readLine(), reply(7, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

// The first connection is closed while TTest.Slow waits on the gate. The retry must wait for that
// run to finish, not start a second one.
TEST(Idempotency, ARetryWaitsForTheFirstStillRunningEvenWhenItsConnectionIsGone) {
    TestClassServer server;
    {
        LineClient first(server.port());
        first.send(keyed(1, "TTest.Slow", "[]", "k-slow"));
        // Waiting for slowEntered makes sure the first call is inside TTest.Slow before its
        // connection goes.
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
    // Both connections get the single run's result, each with its own id.
    EXPECT_EQ(a.readLine(), reply(1, R"("slow done")"));
    EXPECT_EQ(b.readLine(), reply(2, R"("slow done")"));
    EXPECT_EQ(server.state->slowEntered.value(), 1);

    // Sent at the same moment, with no call waiting on a gate.
    LineClient c(server.port());
    LineClient d(server.port());
    // Two threads send at nearly the same moment, so either request may claim the key first; both
    // still get result 1 from one run.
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
    // The refusal says what differs: an argument, or the method the key was first used with.
    const std::string refused =
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Idempotency key reused with different arguments","data":)";
    client.send(keyed(2, "TTest.Add", "[2]", "k-one"));
    // The refusal names the argument that differs, Quantity.
    EXPECT_EQ(client.readLine(), refused + R"({"arguments":["Quantity"]}}})");
    client.send(keyed(2, "TTest.Count", "[]", "k-one"));
    // With another method, the refusal names the method the key was first used with, given in
    // upper case.
    EXPECT_EQ(client.readLine(), refused + R"({"method":"TTEST.ADD"}}})");
    EXPECT_EQ(server.state->runs.value(), 1);

    // The same values by name, or written differently, are the same arguments.
    client.send(keyed(3, "ttest.add", R"({"quantity":1.0})", "k-one"));
    EXPECT_EQ(client.readLine(), reply(3, "1"));
    EXPECT_EQ(server.state->runs.value(), 1);
}

// The error from the first run is kept and sent again with the retry's id; the call runs only
// once.
TEST(Idempotency, AnErrorReplyIsKeptToo) {
    TestClassServer server;
    LineClient client(server.port());
    const std::string failed =
        R"(,"error":{"code":-32000,"message":"negative quantity","data":{"method":"TTest.Add"}}})";
    client.send(keyed(1, "TTest.Add", "[-1]", "k-err"));
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":1)" + failed);
    client.send(keyed(2, "TTest.Add", "[-1]", "k-err"));
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":2)" + failed);
    EXPECT_EQ(server.state->runs.value(), 1);
}

// Bad params (-32602) and an unknown method (-32601) fail before running and claim nothing, so the
// third request with the same key runs normally.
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
    // A notification gets no reply line, but its run is kept. The keyed request that follows is
    // answered with 1 from that run.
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
    // 128 two-byte UTF-8 characters make 256 bytes, yet they are accepted: the limit counts
    // characters, not bytes.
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
    // All cases share one connection, so a refused key does not close it.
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
    // The options are the store's capacity, its time to keep a reply, and the clock to read.
    TestClassServer server(withStore({100000, std::chrono::minutes(15), time.clock()}));
    LineClient client(server.port());
    client.send(keyed(1, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(1, "1"));

    // At 14:59 the reply is still kept; one more second makes exactly 15 minutes, and the key runs
    // again (result 2).
    time.advance(14min + 59s);
    client.send(keyed(2, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(2, "1"));

    time.advance(1s);
    client.send(keyed(3, "TTest.Add", "[1]", "k-time"));
    EXPECT_EQ(client.readLine(), reply(3, "2"));
    EXPECT_EQ(server.state->runs.value(), 2);
}

// A full share refuses new keys (the call does not run) and drops nothing kept before its
// time: a terminal's retry always meets its kept reply.
TEST(Idempotency, AFullShareRefusesNewKeysAndKeepsEveryKeptReply) {
    DrivenClock time;
    IdempotencyOptions store{100000, std::chrono::minutes(15), time.clock()};
    // Each address may hold three keys here: k1 to k3 fill the share, so k4 is refused without
    // running.
    store.capacityPerAddress = 3;
    TestClassServer server(withStore(store));
    LineClient client(server.port());
    for (int i = 1; i <= 3; ++i) {
        client.send(keyed(i, "TTest.Add", "[1]", "k" + std::to_string(i)));
        EXPECT_EQ(client.readLine(), reply(i, std::to_string(i)));
    }
    client.send(keyed(4, "TTest.Add", "[1]", "k4"));
    const json::value refused = json::parse(*client.readLine());
    EXPECT_EQ(refused.at("error").at("code"), -32000);
    EXPECT_NE(std::string(refused.at("error").at("message").as_string())
                  .find("Too many replies kept for retries: the call did not run."),
              std::string::npos);
    EXPECT_EQ(json::serialize(refused.at("error").at("data")),
              R"({"limit":"replies kept for retries","outcome":"not run"})");
    EXPECT_EQ(server.state->runs.value(), 3);
    client.send(keyed(5, "TTest.Add", "[1]", "k1")); // still kept
    EXPECT_EQ(client.readLine(), reply(5, "1"));
    // Calls without a key ignore the share. This is the fourth run, so the result is 4.
    EXPECT_EQ(client.call("TTest.Add", "[1]"), 4); // calls without a key are not affected

    time.advance(15min);
    // After 15 minutes k1 to k3 have expired, so k4 gets room and runs as the fifth run.
    client.send(keyed(6, "TTest.Add", "[1]", "k4")); // room again once the old ones expired
    EXPECT_EQ(client.readLine(), reply(6, "5"));
}

// A reply past what an address may keep is not kept, but that the call ran is: its retry gets
// an error saying so instead of running it a second time.
TEST(Idempotency, AReplyTooLargeToKeepIsNeverRunTwice) {
    IdempotencyOptions store;
    // A share of 64 KiB per address. The 40 KiB echo runs, but its reply is not kept; a retry gets
    // an error saying the call already ran.
    store.maxBytesPerAddress = 64 * 1024;
    TestClassServer server(withStore(store));
    LineClient client(server.port());
    const std::string big = R"([")" + std::string(40 * 1024, 'b') + R"("])";
    client.send(keyed(1, "TTest.Echo", big, "k-big"));
    EXPECT_EQ(json::parse(*client.readLine()).at("result").as_string().size(), 40u * 1024);
    client.send(keyed(2, "TTest.Echo", big, "k-big"));
    const json::value retried = json::parse(*client.readLine());
    EXPECT_EQ(retried.at("error").at("code"), -32000);
    EXPECT_EQ(retried.at("error").at("message"),
              "This call already ran with this idempotency key, but its reply was too large to "
              "keep for a retry (at most 65536 bytes per terminal address); it did not run "
              "again.");
    EXPECT_EQ(json::serialize(retried.at("error").at("data")),
              R"({"limit":"bytes of replies kept for one address","max":65536,"outcome":"ran"})");
    // Small replies beside it are kept as usual.
    client.send(keyed(3, "TTest.Add", "[1]", "k-small"));
    EXPECT_EQ(client.readLine(), reply(3, "1"));
    client.send(keyed(4, "TTest.Add", "[1]", "k-small"));
    EXPECT_EQ(client.readLine(), reply(4, "1"));
}

// The store belongs to the server object, not to one start, so a kept reply still answers after
// stop and start.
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

TEST(IdempotencyStore, HoldsAtMostItsDefaultBounds) {
    DrivenClock time;
    IdempotencyStore store({100000, std::chrono::minutes(15), time.clock()});
    // A hundred terminals, each to its share.
    for (int a = 0; a < 100; ++a) {
        const std::string address = "10.0." + std::to_string(a / 200) + "." + std::to_string(a);
        for (int i = 0; i < 1000; ++i)
            store.claim(address + "/" + std::to_string(i), "f", address).complete("r");
        // After 1000 keys an address's next claim is Full, so each address holds at most 1000 keys
        // by default.
        EXPECT_EQ(store.claim(address + "/over", "f", address).kind(), Kind::Full);
    }
    // 100 addresses times 1000 keys fills the 100000-key capacity. A new address is then refused,
    // while keys already held still answer as Kept.
    EXPECT_EQ(store.size(), 100000u);
    EXPECT_EQ(store.claim("newcomer", "f", "10.0.9.9").kind(), Kind::Full);
    EXPECT_EQ(store.claim("10.0.0.0/0", "f", "10.0.0.0").kind(), Kind::Kept);
    EXPECT_EQ(store.claim("10.0.0.99/999", "f", "10.0.0.99").kind(), Kind::Kept);
    EXPECT_LE(store.bytes(), store.options().maxBytes);
}

// The rows of a flood: keys, large replies, large arguments, from one address and from many.
// None pushes out the waiter's kept reply, and the bytes kept stay within the bounds.
TEST(IdempotencyStore, AFloodNeverEvictsAnotherTerminalsKeptReply) {
    // One flood: how many addresses, how many keys each, and the sizes of each call's arguments
    // and reply.
    struct Flood {
        const char* what;
        int addresses;
        int keys; // from each address
        std::size_t argumentBytes;
        std::size_t replyBytes;
        bool fillsEveryKey; // together the addresses hold as many keys as the store may
    };
    const Flood floods[] = {
        {"100,000 small keys from one address", 1, 100000, 10, 10, false},
        {"64 replies of 1 MiB from one address", 1, 64, 10, 1024 * 1024, false},
        {"64 calls with 1 MiB of arguments from one address", 1, 64, 1024 * 1024, 10, false},
        {"replies of 1 MiB from 24 addresses", 24, 4, 10, 1024 * 1024, false},
        {"small keys from 200 addresses", 200, 1000, 10, 10, true},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        DrivenClock time;
        IdempotencyStore store({100000, std::chrono::minutes(15), time.clock()});
        const std::string waiterReply = R"("result":null)";
        // The waiter's reply is kept before the flood starts, from an address outside the flood's
        // range.
        store.claim("waiter-insert", "Insert_Mt\n1", "192.168.0.31").complete(waiterReply);
        const std::string arguments(flood.argumentBytes, 'a');
        const std::string replyText(flood.replyBytes, 'r');
        int kept = 0, notKept = 0, full = 0;
        for (int a = 0; a < flood.addresses; ++a) {
            // Spreads addresses over 172.16.x.y; for example, a = 203 gives 172.16.0.203.
            const std::string address =
                "172.16." + std::to_string(a / 250) + "." + std::to_string(a % 250);
            for (int i = 0; i < flood.keys; ++i) {
                const std::string key = address + "/" + std::to_string(i);
                // A Full claim is counted and skipped. Otherwise it must be Run; once completed,
                // claiming again shows whether the reply was kept (Kept) or dropped for its size
                // (NotKept).
                IdempotencyStore::Claim c = store.claim(key, arguments, address);
                if (c.kind() == Kind::Full) {
                    ++full;
                    continue;
                }
                ASSERT_EQ(c.kind(), Kind::Run);
                c.complete(replyText);
                const Kind again = store.claim(key, arguments, address).kind();
                ASSERT_TRUE(again == Kind::Kept || again == Kind::NotKept);
                (again == Kind::Kept ? kept : notKept) += 1;
            }
        }
        // Each flood must reach a bound, or it shows nothing about eviction.
        EXPECT_GT(full + notKept, 0) << "the flood never met a bound";
        EXPECT_LE(store.bytes(), store.options().maxBytes);
        // At 14:59 the waiter's reply is still within its 15 minutes.
        time.advance(14min + 59s);
        IdempotencyStore::Claim waiter =
            store.claim("waiter-insert", "Insert_Mt\n1", "192.168.0.31");
        ASSERT_EQ(waiter.kind(), Kind::Kept);
        EXPECT_EQ(waiter.keptReply(), waiterReply);
        // The waiter's next action runs, unless many addresses together filled every key.
        EXPECT_EQ(store.claim("waiter-next", "Insert_Mt\n2", "192.168.0.31").kind(),
                  flood.fillsEveryKey ? Kind::Full : Kind::Run);
    }
}

// What expires gives its share back; what a request gave up gives it back at once.
TEST(IdempotencyStore, ExpiredAndAbandonedKeysGiveTheirShareBack) {
    DrivenClock time;
    IdempotencyOptions options{100000, std::chrono::minutes(15), time.clock()};
    // Two keys per address. a and c are completed; b's claim is destroyed without a reply and
    // frees its place at once, so d is Full only because a and c fill the share.
    options.capacityPerAddress = 2;
    IdempotencyStore store(options);
    store.claim("a", "f", "10.0.0.1").complete("r");
    { IdempotencyStore::Claim abandoned = store.claim("b", "f", "10.0.0.1"); }
    store.claim("c", "f", "10.0.0.1").complete("r");
    EXPECT_EQ(store.claim("d", "f", "10.0.0.1").kind(), Kind::Full);
    time.advance(15min);
    // Once a and c have expired, d runs. Its temporary claim is destroyed unfinished, so the store
    // ends empty.
    EXPECT_EQ(store.claim("d", "f", "10.0.0.1").kind(), Kind::Run);
    EXPECT_EQ(store.size(), 0u); // d gave up, a and c expired
    EXPECT_EQ(store.bytes(), 0u);
}

TEST(IdempotencyStore, AFirstRequestGivingUpLetsAWaitingOneRun) {
    IdempotencyStore store;
    // Held in an optional so the first claim can be destroyed without a reply at a chosen moment.
    std::optional<IdempotencyStore::Claim> first(store.claim("k", "f"));
    ASSERT_EQ(first->kind(), Kind::Run);
    std::atomic<int> secondKind{-1};
    std::thread second([&] {
        // This claim waits while the first is still running. Once the first gives up, it gets Run.
        IdempotencyStore::Claim c = store.claim("k", "f");
        secondKind = static_cast<int>(c.kind());
        c.complete("second's reply");
    });
    // Give the second request time to start waiting; either order must end the same way.
    std::this_thread::sleep_for(50ms);
    // If the second thread has not claimed yet, it simply finds the key free; either way its kind
    // is Run.
    first.reset(); // ended without a reply
    second.join();
    EXPECT_EQ(secondKind, static_cast<int>(Kind::Run));
    // The reply completed by the second claim is the one kept for the key.
    IdempotencyStore::Claim third = store.claim("k", "f");
    ASSERT_EQ(third.kind(), Kind::Kept);
    EXPECT_EQ(third.keptReply(), "second's reply");
}

TEST(IdempotencyStore, ExpiredRepliesMakeRoom) {
    DrivenClock time;
    // A store with a total capacity of 10 keys. Once the ten old replies have expired, a new key
    // fits, and only it remains.
    IdempotencyStore store({10, std::chrono::minutes(15), time.clock()});
    for (int i = 0; i < 10; ++i)
        store.claim("old" + std::to_string(i), "f").complete("r");
    time.advance(15min);
    store.claim("new", "f").complete("r");
    EXPECT_EQ(store.size(), 1u);
}

} // namespace
} // namespace zelta::server::test
