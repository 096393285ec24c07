// Terminals that vanish mid-call, connect and leave without a word, or arrive a thousand at
// once; the operator pressing Stop while two hundred calls are in flight. Nothing acknowledged
// is lost, nothing is left half-written, and nothing stays behind: no thread, no descriptor,
// no database attachment.

#include "client/Errors.h"
#include "tests/reliability/LiveServer.h"
#include "tests/reliability/PrintBlocker.h"
#include "tests/reliability/RawSocket.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>
#include <random>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The pool keeps up to this many idle session threads for the next connections.
constexpr std::size_t idleThreads = 10;

client::Request insertMt(std::int64_t table, int code) {
    return {"TServerMethods1.Insert_Mt",
            json::array{code, table, "1", "Coca-Cola Lata", 1, "", 9, "Ana", "10.0.0.5", 0},
            {}};
}

std::int64_t itemsOf(const LiveServer& server, std::int64_t table) {
    return std::get<std::int64_t>(server.db().scalar(
        "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table}));
}
std::int64_t printsOf(const LiveServer& server, std::int64_t table) {
    return std::get<std::int64_t>(
        server.db().scalar("select count(*) from PDA_PRINT where ID = ?", {table}));
}

// Serves one session, so that what the server makes on its first connection exists before a
// test counts what the process holds.
void warmUp(const LiveServer& server) {
    RawSocket t(server.port());
    t.send(R"({"id":1,"method":"TServerMethods1.ReverseString","params":["ab"]})"
           "\n");
    ASSERT_TRUE(t.readLine());
}

// Run where the server's attachments are seen only as the Firebird server shows them to others.
class OnFirebirdServer : public test::ServerDatabaseTest {};

TEST(Disconnect, AClientLeavingInTheMiddleOfInsertMtLeavesTheItemWithItsPrintRequestOrNeither) {
    struct Case {
        std::string name;
        bool printRequestFails; // the blocker commits the code the print request needs
        bool reset;             // the client's socket ends with a reset, not an orderly close
        std::int64_t expected;  // items and print requests left
    };
    const std::vector<Case> cases = {
        {"the call finishes after the client has gone", false, false, 1},
        {"the call finishes after a reset", false, true, 1},
        {"the print request fails after the client has gone", true, false, 0},
    };
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = server.openTable(c.name.substr(0, 40));
        PrintBlocker blocker(server.db(), 1);
        {
            RawSocket t(server.port());
            t.send(client::requestLine(insertMt(table, 1), 1) + "\n");
            ASSERT_TRUE(eventually([&] { return waitingPrintRequests(server.db()) == 1; }));
            // The item is written, not yet committed: nobody else sees it.
            EXPECT_EQ(itemsOf(server, table), 0);
            if (c.reset)
                t.reset();
        }
        c.printRequestFails ? blocker.commit() : blocker.release();
        // The session ends once its call has: its attachment goes with it, the blocker's stays.
        ASSERT_TRUE(eventually([&] { return server.userAttachments() == 1; }));
        EXPECT_EQ(itemsOf(server, table), c.expected);
        EXPECT_EQ(printsOf(server, table), c.expected);
    }
}

TEST(Disconnect, ClientsLeavingAtAnyMomentNeverLeaveAnItemWithoutItsPrintRequest) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    std::vector<std::int64_t> tables;
    std::mt19937 random(20240611);
    for (int i = 0; i < 40; ++i) {
        tables.push_back(server.openTable("Mesa " + std::to_string(i)));
        RawSocket t(server.port());
        const std::string line = client::requestLine(insertMt(tables.back(), i), 1) + "\n";
        // Half a line, a whole one, or a whole one and a moment of work before the client goes.
        switch (i % 3) {
        case 0:
            t.send(std::string_view(line).substr(0, line.size() / 2));
            break;
        case 1:
            t.send(line);
            break;
        case 2:
            t.send(line);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
            break;
        }
        if (i % 2 == 0)
            t.reset();
    }
    ASSERT_TRUE(eventually([&] { return server.userAttachments() == 0; }));
    for (const auto table : tables) {
        SCOPED_TRACE(table);
        const auto items = itemsOf(server, table);
        EXPECT_LE(items, 1);
        EXPECT_EQ(printsOf(server, table), items);
    }
    // Half a request never runs.
    for (std::size_t i = 0; i < tables.size(); i += 3)
        EXPECT_EQ(itemsOf(server, tables[i]), 0);
    auto t = server.terminal();
    EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"ok"}), json::value("ko"));
}

TEST(Connections, AThousandConnectsAndDisconnectsWithoutCallsLeaveNothingBehind) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    warmUp(server);
    ASSERT_TRUE(eventually([&] { return server.userAttachments() == 0; }));
    const std::size_t threads = threadCount();
    const std::size_t descriptors = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        RawSocket t(server.port());
        if (i % 2)
            t.reset();
    }
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before:\n"
        << descriptorList();
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads + idleThreads; }))
        << threadCount() << " threads, " << threads << " before";
    // No session made a module, so none opened the database.
    EXPECT_EQ(server.userAttachments(), 0);
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});
    auto t = server.terminal();
    EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"ok"}), json::value("ko"));
}

TEST(Connections, AStormOfAThousandConnectionsIsServedWhole) {
    constexpr int storm = 1000;
    // Each connection costs two descriptors here: the terminal's and the server's.
    raiseDescriptorLimit(openDescriptors() + 2 * storm + 256);
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    warmUp(server);
    const std::size_t threads = threadCount();
    const std::size_t descriptors = openDescriptors();

    std::vector<RawSocket> terminals;
    terminals.reserve(storm);
    for (int i = 0; i < storm; ++i)
        terminals.emplace_back(server.port());
    for (int i = 0; i < storm; ++i)
        terminals[i].send(R"({"id":)" + std::to_string(i) +
                          R"(,"method":"TServerMethods1.ReverseString","params":["ab"]})"
                          "\n");
    int answered = 0;
    for (int i = 0; i < storm; ++i) {
        const auto line = terminals[i].readLine();
        if (line && json::parse(*line) == json::parse(R"({"jsonrpc":"2.0","id":)" +
                                                      std::to_string(i) + R"(,"result":"ba"})"))
            ++answered;
    }
    EXPECT_EQ(answered, storm);
    terminals.clear();

    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before:\n"
        << descriptorList();
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads + idleThreads; }))
        << threadCount() << " threads, " << threads << " before";
    auto t = server.terminal();
    EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"ok"}), json::value("ko"));
}

// Stop under load: 200 sessions each held in the middle of Insert_Mt by a lock another
// program holds. Stop does not wait for that program: each call is cancelled where it waits,
// its transaction rolls back, and nothing of any of them is written.
TEST_F(OnFirebirdServer, StopWithTwoHundredCallsWaitingOnALockCancelsThemAndLeavesNothing) {
    constexpr int sessions = 200;
    raiseDescriptorLimit(openDescriptors() + 4 * sessions + 256);
    LiveServer server(createOnServer(test::Seed::Small));
    const auto table = server.openTable("Mesa 1");
    const std::size_t threads = threadCount();

    PrintBlocker blocker(server.db(), sessions);
    std::vector<RawSocket> terminals;
    terminals.reserve(sessions);
    for (int i = 0; i < sessions; ++i) {
        terminals.emplace_back(server.port());
        terminals.back().send(client::requestLine(insertMt(table, i), i) + "\n");
    }
    ASSERT_TRUE(eventually([&] { return waitingPrintRequests(server.db()) == sessions; }, 120s))
        << waitingPrintRequests(server.db()) << " calls waiting";
    EXPECT_EQ(server.userAttachments(), sessions + 1); // the blocker's too

    auto stopped = std::async(std::launch::async, [&] { server.container().stop(); });
    ASSERT_EQ(stopped.wait_for(120s), std::future_status::ready) << "Stop waited on the lock";
    stopped.get();
    blocker.release();

    // Every call was rolled back: no item, and no print request without its item.
    EXPECT_EQ(itemsOf(server, table), 0);
    EXPECT_EQ(printsOf(server, table), 0);
    EXPECT_EQ(server.userAttachments(), 1); // the blocker alone
    // Each session thread leaves just after its session has ended.
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads + idleThreads; }))
        << threadCount() << " threads, " << threads << " before";
    EXPECT_FALSE(server.container().started());
    // The terminals were told by the connection's end.
    for (auto& t : terminals)
        EXPECT_EQ(t.readLine(10s), std::nullopt);
    // At exit the pool's idle threads go as well: nothing of the server is left running.
    server.shutDown();
    EXPECT_LE(threadCount(), threads);
}

TEST(Disconnect, ARetryWithTheSameKeyAfterTheClientLeftMidCallAddsTheItemOnce) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    const auto table = server.openTable("Mesa 3");
    auto request = insertMt(table, 1);
    request.idempotencyKey = "5b0c8e1e-94a4-4c3f-9a57-retry-after-drop";

    PrintBlocker blocker(server.db(), 1);
    {
        RawSocket first(server.port());
        first.send(client::requestLine(request, 1) + "\n");
        ASSERT_TRUE(eventually([&] { return waitingPrintRequests(server.db()) == 1; }));
        first.reset(); // the terminal loses its network mid-call
    }
    // It reconnects and sends the same action again; the retry waits for the first call.
    auto retry = std::async(std::launch::async, [&] {
        auto t = server.terminal();
        return t.call(request.method, request.params, request.idempotencyKey);
    });
    EXPECT_EQ(retry.wait_for(300ms), std::future_status::timeout) << "the retry did not wait";
    blocker.release();
    EXPECT_EQ(retry.get(), json::value());
    EXPECT_EQ(itemsOf(server, table), 1);
    EXPECT_EQ(printsOf(server, table), 1);
}

TEST(Stop, ReturnsWithSessionsIdleHalfwayThroughALineOrNotReadingTheirReplies) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    const std::size_t threads = threadCount();
    std::vector<RawSocket> idle, halfway;
    for (int i = 0; i < 5; ++i) {
        idle.emplace_back(server.port());
        halfway.emplace_back(server.port());
        halfway.back().send(R"({"id":1,"method":"TServerMethods1.Echo)");
    }
    // Terminals that send and never read: their sessions end up blocked writing replies, and
    // the terminals blocked sending more.
    constexpr int deafCount = 3;
    std::vector<RawSocket> deafSockets;
    for (int i = 0; i < deafCount; ++i)
        deafSockets.emplace_back(server.port());
    std::vector<std::atomic<int>> sent(deafCount);
    std::vector<std::thread> deaf;
    for (int i = 0; i < deafCount; ++i) {
        deaf.emplace_back([&t = deafSockets[i], &sent = sent[i]] {
            const std::string line =
                R"({"id":1,"method":"TServerMethods1.EchoString","params":[")" +
                std::string(4096, 'x') + "\"]}\n";
            try {
                for (int n = 0; n < 2000; ++n) {
                    t.send(line);
                    ++sent;
                }
            } catch (const std::system_error&) {
                // The server closed the connection at Stop.
            }
        });
    }
    // Each has sent well past what the socket buffers hold in either direction.
    ASSERT_TRUE(eventually([&] {
        return std::all_of(sent.begin(), sent.end(), [](const auto& n) { return n >= 200; });
    }));

    auto stopped = std::async(std::launch::async, [&] { server.container().stop(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "Stop did not return";
    stopped.get();
    for (auto& t : deaf)
        t.join();
    for (auto& t : idle)
        EXPECT_EQ(t.readLine(10s), std::nullopt);
    for (auto& t : halfway)
        EXPECT_EQ(t.readLine(10s), std::nullopt);
    // Each session thread leaves just after its session has ended.
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads + idleThreads; }))
        << threadCount() << " threads, " << threads << " before";

    // And it starts again and serves.
    server.container().start();
    auto t = client::RpcConnection("127.0.0.1", server.container().listeningPort());
    EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"ok"}), json::value("ko"));
}

} // namespace
} // namespace zelta::reliability
