// The bounds that keep one device from taking the server from everyone else: connections per
// address and in all, the time a request line may take, the memory of partly received lines,
// and the size of batches and their replies. Past each bound the device gets a clear error;
// every other terminal is served as before.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/LargeLineTurn.h"
#include "server/RpcSession.h"
#include "server/ServerEvents.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelta::server::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class Recorded : public ServerEvents {
public:
    void connectionRefused(const std::string& peer, std::string_view reason) override {
        add("refused " + peer + " " + std::string(reason));
    }
    void connectionClosed(const std::string& peer, std::string_view reason) override {
        add("closed " + peer + " " + std::string(reason));
    }
    void errorReplied(const std::string& peer, std::string_view, int code,
                      std::string_view message) override {
        add("error " + peer + " " + std::to_string(code) + " " + std::string(message));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool has(const std::string& prefix) const {
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

template <class F> bool eventually(F done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string errorMessage(const std::string& line) {
    const json::value reply = json::parse(line);
    return std::string(reply.at("error").at("message").as_string());
}

// A bystander on an address of its own is served, and within a second: a bound, not a timing.
void expectServed(std::uint16_t port, const std::string& from = "127.0.0.9") {
    const auto began = std::chrono::steady_clock::now();
    LineClient bystander(port, from);
    EXPECT_EQ(bystander.call("TTest.Echo", R"(["served"])"), "served");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

TEST(Bounds, ConnectionsPastTheBoundsAreRefusedWithALineAndLogged) {
    struct Case {
        const char* what;
        std::size_t total;
        std::size_t perAddress;
        const char* from; // the device's address
        std::string refusal;
        const char* data; // the error's data: which bound, and its number
    };
    const Case cases[] = {
        {"from one address", 100, 3, "127.0.0.2",
         "Too many connections from 127.0.0.2: at most 3 from one address. Close connections "
         "this device no longer uses, then connect again.",
         R"({"limit":"connections from one address","max":3})"},
        {"in all", 3, 100, "127.0.0.3",
         "Too many connections: the server serves at most 3 at once. Connect again in a "
         "moment.",
         R"({"limit":"connections at once","max":3})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded events;
        ContainerOptions options = TestClassServer::quickOptions();
        options.events = &events;
        options.maxConnections = c.total;
        options.maxConnectionsPerAddress = c.perAddress;
        options.loopbackCountsPerAddress = true;
        TestClassServer server(options);
        std::vector<std::unique_ptr<LineClient>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<LineClient>(server.port(), c.from));
            ASSERT_EQ(held.back()->call("TTest.Echo", R"(["x"])"), "x");
        }
        // A flood of connections past the bound: each gets the refusal and is closed.
        for (int i = 0; i < 20; ++i) {
            LineClient over(server.port(), c.from);
            const auto line = over.readLine();
            ASSERT_TRUE(line);
            EXPECT_EQ(errorMessage(*line), c.refusal);
            EXPECT_EQ(json::parse(*line).at("error").at("code"), -32000);
            EXPECT_EQ(json::parse(*line).at("error").at("data"), json::parse(c.data));
            EXPECT_TRUE(over.closedByServer());
        }
        // Logged once for the flood, not once a connection.
        int reported = 0;
        for (const auto& line : events.lines())
            reported += line.rfind("refused ", 0) == 0;
        EXPECT_EQ(reported, 1);
        if (c.total > 3)
            expectServed(server.port());
        // The held ones are still served, and a closed one makes room again.
        EXPECT_EQ(held[0]->call("TTest.Echo", R"(["y"])"), "y");
        held.pop_back();
        EXPECT_TRUE(eventually([&] {
            LineClient again(server.port(), c.from);
            try {
                return again.call("TTest.Echo", R"(["z"])") == "z";
            } catch (const std::runtime_error&) {
                return false;
            }
        }));
    }
}

// The machine's own programs (the load driver, scripts) are bounded by the total only.
TEST(Bounds, LoopbackCountsTowardTheTotalOnly) {
    ContainerOptions options = TestClassServer::quickOptions();
    options.maxConnectionsPerAddress = 2;
    TestClassServer server(options);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<LineClient>(server.port()));
        EXPECT_EQ(clients.back()->call("TTest.Echo", R"(["x"])"), "x");
    }
}

ContainerOptions withLineTime(Recorded& events, std::chrono::milliseconds time) {
    ContainerOptions options = TestClassServer::quickOptions();
    options.events = &events;
    options.lineTime = time;
    return options;
}

// Half-sent lines: the connection closes once the line's time has passed since its first
// byte, however the bytes trickle in; a terminal idle between whole requests stays.
TEST(Bounds, ALineNotCompletedInTimeClosesItsConnection) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces; // sent 200 ms apart, never a line end
    };
    const Case cases[] = {
        {"half a request, then silence", {R"({"id":1,"method":"TTest.Ec)"}},
        {"a byte at a time", std::vector<std::string>(15, "x")},
        {"a whole request, then half of the next",
         {R"({"id":1,"method":"TTest.Nothing"})"
          "\n{\"id\":2,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded events;
        TestClassServer server(withLineTime(events, 1000ms));
        LineClient idle(server.port());
        EXPECT_EQ(idle.call("TTest.Echo", R"(["before"])"), "before");
        LineClient slow(server.port());
        const auto began = std::chrono::steady_clock::now();
        for (const std::string& piece : c.pieces) {
            try {
                slow.send(piece);
            } catch (const std::runtime_error&) {
                break; // closed already
            }
            std::this_thread::sleep_for(200ms);
        }
        // Replies to the whole lines before came; then the connection closes.
        while (auto line = slow.readLine())
            EXPECT_EQ(json::parse(*line).at("id"), 1);
        EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
        EXPECT_TRUE(eventually([&] { return events.has("closed 127.0.0.1:"); }));
        EXPECT_NE(events.lines().back().find("a request line was not completed within 1 s"),
                  std::string::npos);
        // Idle longer than the line's time, between whole requests: still served.
        EXPECT_EQ(idle.call("TTest.Echo", R"(["after"])"), "after");
    }
}

// The time spent running the requests before a line does not count against it.
TEST(Bounds, ALineWaitingBehindASlowCallIsNotClosed) {
    Recorded events;
    TestClassServer server(withLineTime(events, 1000ms));
    LineClient client(server.port());
    client.send(R"({"id":1,"method":"TTest.Slow"})"
                "\n{\"id\":2,\"method\":");
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    std::this_thread::sleep_for(1500ms);
    server.state->slowGate.open();
    EXPECT_EQ(json::parse(*client.readLine()).at("id"), 1);
    client.send("\"TTest.Nothing\"}\n");
    EXPECT_EQ(json::parse(*client.readLine()).at("id"), 2);
}

// A line that came in pieces is the call's once it is whole: a call that runs past the line's
// time keeps its connection and its reply.
TEST(Bounds, ACallRunningPastTheLineTimeKeepsItsConnection) {
    Recorded events;
    TestClassServer server(withLineTime(events, 1000ms));
    LineClient client(server.port());
    client.send(R"([{"id":1,"method":"TTest.Slow"},{"id":2,"method":"TTest.Echo","params":[")");
    std::this_thread::sleep_for(200ms);
    client.send(std::string(100 * 1024, 'p') + "\"]}]\n");
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    std::this_thread::sleep_for(1500ms);
    server.state->slowGate.open();
    const auto reply = client.readLine();
    ASSERT_TRUE(reply) << "closed while its call ran";
    EXPECT_EQ(json::parse(*reply).at(0).at("result"), "slow done");
    EXPECT_FALSE(events.has("closed "));
}

// Lines of megabytes are handled one at a time, all connections together (each holds several
// times its size while handled): a second one waits for the first, a usual request does not,
// and the line of a terminal that leaves while waiting never runs.
TEST(Bounds, LinesOfMegabytesAreHandledOneAtATime) {
    struct Departures : ServerEvents {
        void terminalDisconnected(const std::string&, std::chrono::steady_clock::duration,
                                  std::uint64_t) override {
            ++left;
        }
        std::atomic<int> left{0};
    } departures;
    ContainerOptions options = TestClassServer::quickOptions();
    options.events = &departures;
    TestClassServer server(options);
    const std::string big(LargeLineTurn::largeBytes, 'b');
    const auto echo = [&](int id) {
        return R"({"id":)" + std::to_string(id) + R"(,"method":"TTest.Echo","params":[")" + big +
               R"("]})";
    };
    // A large line whose first call waits holds the turn.
    LineClient holder(server.port());
    holder.send(R"([{"id":1,"method":"TTest.Slow"},)" + echo(2) + "]\n");
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    LineClient waiting(server.port());
    waiting.send(echo(3) + "\n");
    LineClient leaving(server.port());
    leaving.send(R"([{"id":4,"method":"TTest.Count"},)" + echo(5) + "]\n");
    expectServed(server.port());
    EXPECT_THROW(waiting.readLine(1s), std::runtime_error) << "ran beside the first";
    leaving.close();
    ASSERT_TRUE(eventually([&] { return departures.left >= 2; })); // the bystander, then it
    server.state->slowGate.open();
    const auto batch = holder.readLine();
    ASSERT_TRUE(batch);
    EXPECT_EQ(json::parse(*batch).at(0).at("result"), "slow done");
    const auto echoed = waiting.readLine();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(json::parse(*echoed).at("result").as_string().size(), big.size());
    EXPECT_EQ(server.state->runs.value(), 0) << "the line of the terminal that left ran";
}

// One budget for every line waiting for its end: a device that fills it gets "Server busy"
// for its next one and its connection closes; short lines in pieces are never refused.
TEST(Bounds, PartlyReceivedLinesShareOneBudget) {
    Recorded events;
    ContainerOptions options = TestClassServer::quickOptions();
    options.events = &events;
    options.partialLineBudget = 128 * 1024;
    TestClassServer server(options);
    const std::string head = R"({"id":1,"method":"TTest.Echo","params":[")";
    const std::string big(150 * 1024, 'a'); // 86 KiB past what a line holds freely

    // Two such lines at once: whichever the server takes in second does not fit.
    LineClient a(server.port()), b(server.port());
    a.send(head + big);
    b.send(head + big);
    LineClient* refused = nullptr;
    LineClient* first = nullptr;
    std::optional<std::string> busy;
    for (int round = 0; round < 30 && !refused; ++round)
        for (LineClient* c : {&a, &b}) {
            try {
                busy = c->readLine(1s);
                refused = c;
                first = c == &a ? &b : &a;
                break;
            } catch (const std::runtime_error&) { // nothing yet
            }
        }
    ASSERT_TRUE(refused && busy);
    EXPECT_EQ(errorMessage(*busy),
              "Server busy: the request lines being received from all terminals together "
              "passed 131072 bytes; send the request again in a moment.");
    EXPECT_EQ(json::parse(*busy).at("error").at("data"),
              json::parse(R"({"limit":"bytes of request lines being received, all terminals )"
                          R"(together","max":131072})"));
    try {
        refused->send("\"]}\n");
    } catch (const std::runtime_error&) { // closed already
    }
    EXPECT_TRUE(refused->closedByServer());

    // A request of a usual size in pieces is never refused, whoever fills the budget.
    LineClient small(server.port());
    small.send(R"({"id":5,"method":"TTest.Ec)");
    std::this_thread::sleep_for(50ms);
    small.send(R"(ho","params":["in pieces"]})"
               "\n");
    EXPECT_EQ(json::parse(*small.readLine()).at("result"), "in pieces");

    // The first line completes, and gives its part of the budget back.
    first->send("\"]}\n");
    EXPECT_EQ(json::parse(*first->readLine()).at("result").as_string().size(), big.size());
    // (A reply this large leaves while its line is still handled, a moment before the line's
    // part goes back: a line sent at once may still meet the full budget.)
    std::optional<json::value> third;
    for (int attempt = 0; attempt < 50 && !third; ++attempt) {
        LineClient next(server.port());
        next.send(head + big + "\"]}\n");
        const json::value reply = json::parse(*next.readLine());
        if (reply.as_object().contains("result"))
            third = reply;
        else
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(third) << "the budget was not given back";
    EXPECT_EQ(third->at("result").as_string().size(), big.size());
}

std::string echo(int id, std::size_t bytes) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"TTest.Echo","params":[")" + std::string(bytes, 'e') + "\"]}";
}

TEST(Bounds, ABatchPastItsEntriesIsRefusedWholeAndNothingRuns) {
    ContainerOptions options = TestClassServer::quickOptions();
    options.maxBatchEntries = 5;
    TestClassServer server(options);
    LineClient client(server.port());
    auto batchOf = [](int n) {
        std::string b = "[";
        for (int i = 0; i < n; ++i)
            b += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) +
                 R"(,"method":"TTest.Count"})";
        return b + "]\n";
    };
    client.send(batchOf(6));
    EXPECT_EQ(*client.readLine(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: a )"
              R"(batch holds at most 5 requests, this one 6; nothing of it ran. Send it in )"
              R"(smaller batches.","data":{"limit":"requests in one batch","max":5,"got":6,)"
              R"("outcome":"not run"}}})");
    EXPECT_EQ(server.state->runs.value(), 0);
    client.send(batchOf(5));
    EXPECT_EQ(json::parse(*client.readLine()).as_array().size(), 5u);
    EXPECT_EQ(server.state->runs.value(), 5);
}

TEST(Bounds, PastItsReplyBytesTheRestOfABatchDoesNotRun) {
    ContainerOptions options = TestClassServer::quickOptions();
    options.maxBatchReplyBytes = 100 * 1024;
    TestClassServer server(options);
    LineClient client(server.port());
    std::string batch = "[";
    for (int i = 1; i <= 4; ++i)
        batch += echo(i, 40 * 1024) + ",";
    batch += R"({"method":"TTest.Count"},{"id":"last","method":"TTest.Count"}])"
             "\n";
    client.send(batch);
    const json::array replies = json::parse(*client.readLine()).as_array();
    ASSERT_EQ(replies.size(), 5u); // the notification past the bound has none
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(replies[i].at("result").as_string().size(), 40u * 1024);
    const std::string notRun =
        "Not run: the replies of this batch passed 102400 bytes; send the rest in another "
        "batch.";
    EXPECT_EQ(replies[3].at("id"), 4);
    EXPECT_EQ(replies[3].at("error").at("message").as_string(), notRun);
    EXPECT_EQ(replies[4].at("id"), "last");
    EXPECT_EQ(replies[4].at("error").at("message").as_string(), notRun);
    EXPECT_EQ(json::serialize(replies[4].at("error").at("data")),
              R"({"limit":"bytes of one batch's replies","max":102400,"outcome":"not run"})");
    EXPECT_EQ(server.state->runs.value(), 0);
    EXPECT_EQ(client.call("TTest.Echo", R"(["on"])"), "on"); // the session goes on
}

// A batch's replies leave as they are made: what waits to be sent never grows much past one
// write's worth and one reply, however large the batch's reply is in all.
TEST(Bounds, ABatchsRepliesGoOutAsTheyAreMade) {
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->add(adminClass(*catalogue));
    catalogue->add(testClass(std::make_shared<TestState>()));
    RpcSession rpc(catalogue, nullptr);
    std::string batch = "[";
    for (int i = 1; i <= 200; ++i)
        batch += echo(i, 10 * 1024) + ",";
    batch += R"({"id":0,"method":"DSAdmin.GetServerMethodParameters"}])";
    ReplyBuffer out;
    std::string sent;
    std::size_t writes = 0, largest = 0;
    const RpcSession::Flush flush = [&] {
        ++writes;
        largest = std::max(largest, out.size());
        sent += out.joined();
        out.clear();
        return true;
    };
    rpc.handleLine(batch, out, flush);
    sent += out.joined();
    EXPECT_GT(writes, 20u);
    EXPECT_LT(largest, RpcSession::sendAtBytes + 11 * 1024);
    // The same bytes as one reply line made whole.
    RpcSession whole(catalogue, nullptr);
    ReplyBuffer all;
    whole.handleLine(batch, all);
    EXPECT_EQ(sent, all.joined());
    EXPECT_EQ(json::parse(sent).as_array().size(), 201u);
}

// A flush that cannot send (the terminal is gone) ends the line: the session says so, and the
// batch's requests after the unsent replies do not run.
TEST(Bounds, ABatchStopsWhereItsRepliesCannotGoOut) {
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->add(testClass(std::make_shared<TestState>()));
    RpcSession rpc(catalogue, nullptr);
    std::string batch = "[";
    for (int i = 1; i <= 50; ++i)
        batch += echo(i, 10 * 1024) + (i < 50 ? "," : "]");
    ReplyBuffer out;
    int flushes = 0;
    const RpcSession::Flush gone = [&] {
        ++flushes;
        return false;
    };
    EXPECT_FALSE(rpc.handleLine(batch, out, gone));
    EXPECT_EQ(flushes, 1);
    const std::string made = out.joined();
    std::size_t replies = 0;
    for (std::size_t at = 0; (at = made.find("\"jsonrpc\"", at)) != std::string::npos; ++at)
        ++replies;
    EXPECT_GT(replies, 0u);
    EXPECT_LT(replies, 10u); // about a send's worth, nowhere near the 50
    // A line after a failed one is the caller's to drop; the session itself goes on.
    ReplyBuffer next;
    EXPECT_TRUE(rpc.handleLine(echo(51, 1), next, [] { return true; }));
    EXPECT_EQ(json::parse(next.joined()).at("id"), 51);
}

// Over a socket, the first replies arrive while a later call of the batch still runs.
TEST(Bounds, ABatchsFirstRepliesArriveWhileALaterCallRuns) {
    TestClassServer server;
    LineClient client(server.port());
    client.send("[" + echo(1, 200 * 1024) +
                R"(,{"id":2,"method":"TTest.Slow"}])"
                "\n");
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    // Not a line yet, but its first reply's bytes came.
    EXPECT_TRUE(eventually([&] {
        try {
            client.readLine(1s);
        } catch (const std::runtime_error&) {
        }
        return client.bufferedBytes() > 200 * 1024;
    }));
    server.state->slowGate.open();
    const json::array replies = json::parse(*client.readLine()).as_array();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].at("result"), "slow done");
}

} // namespace
} // namespace zelta::server::test
