// Sessions: one per connection, each with its own instances on its own thread, in parallel;
// Stop waits for them; idle session threads are kept up to the pool's bound.

#include "LineClient.h"
#include "TestClassServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace zelta::server::test {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or the limit passes; for states reached on other threads.
template <class F> bool eventually(F done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Session, TwoConnectionsRunInParallelWithAnInstanceEach) {
    TestClassServer server;
    LineClient a(server.port());
    LineClient b(server.port());
    // Each Meet call returns only once the other one is running too.
    a.send(R"({"id":1,"method":"TTest.Meet"})"
           "\n");
    b.send(R"({"id":2,"method":"TTest.Meet"})"
           "\n");
    EXPECT_EQ(a.readLine(), R"({"jsonrpc":"2.0","id":1,"result":"met"})");
    EXPECT_EQ(b.readLine(), R"({"jsonrpc":"2.0","id":2,"result":"met"})");
    EXPECT_EQ(server.state->created.value(), 2);
    EXPECT_NE(a.call("TTest.InstanceId"), b.call("TTest.InstanceId"));
}

TEST(Session, AConnectionThatNeverCallsMakesNoInstance) {
    TestClassServer server;
    { LineClient silent(server.port()); }
    LineClient builtinOnly(server.port());
    EXPECT_EQ(builtinOnly.call("DSAdmin.GetPlatformName").kind(), boost::json::kind::string);
    builtinOnly.close();
    server.container->stop(); // every session has ended once it returns
    EXPECT_EQ(server.state->created.value(), 0);
}

TEST(Session, OneInstanceAcrossErrorRepliesAndItEndsWithTheSession) {
    TestClassServer server;
    LineClient client(server.port());
    EXPECT_EQ(client.call("TTest.InstanceId"), 1);
    EXPECT_THROW(client.call("TTest.Fail"), std::runtime_error);
    EXPECT_THROW(client.call("TTest.Nope"), std::runtime_error);
    EXPECT_THROW(client.call("TTest.Echo", "[1]"), std::runtime_error);
    client.send("garbage\n");
    EXPECT_TRUE(client.readLine().has_value());
    EXPECT_EQ(client.call("ttest.instanceid"), 1);
    EXPECT_EQ(server.state->created.value(), 1);

    client.close();
    EXPECT_TRUE(server.state->destroyed.waitFor(1));
    EXPECT_TRUE(server.state->createdAndDestroyedOnSameThread);
}

TEST(Session, StopWaitsForARunningCallToEnd) {
    TestClassServer server;
    LineClient client(server.port());
    client.send(R"({"id":1,"method":"TTest.Slow"})"
                "\n");
    ASSERT_TRUE(server.state->slowEntered.waitFor(1));

    std::promise<int> finishedWhenStopReturned;
    std::thread stopper([&] {
        server.container->stop();
        finishedWhenStopReturned.set_value(server.state->slowFinished.value());
    });
    // Let the call end only once Stop is under way.
    ASSERT_TRUE(eventually([&] { return !server.container->started(); }));
    server.state->slowGate.open();
    stopper.join();

    EXPECT_EQ(finishedWhenStopReturned.get_future().get(), 1);
    EXPECT_EQ(server.state->destroyed.value(), 1); // the session had ended too
    // The connection was closed; the reply of the interrupted call was not delivered.
    EXPECT_TRUE(client.closedByServer());
}

TEST(Session, AClientLeavingDuringACallLetsTheCallEnd) {
    TestClassServer server;
    {
        LineClient client(server.port());
        client.send(R"({"id":1,"method":"TTest.Slow"})"
                    "\n");
        ASSERT_TRUE(server.state->slowEntered.waitFor(1));
    }
    server.state->slowGate.open();
    EXPECT_TRUE(server.state->slowFinished.waitFor(1));
    EXPECT_TRUE(server.state->destroyed.waitFor(1));
    LineClient next(server.port());
    EXPECT_EQ(next.call("TTest.InstanceId"), 2);
}

TEST(Session, IdleThreadsAreKeptUpToTenAndReused) {
    // Some runtimes start a helper thread of their own when the process makes its first thread
    // (ThreadSanitizer's background thread): let that happen before counting.
    std::thread([] {}).join();
    const int before = threadCount();
    TestClassServer server; // adds its accepting thread
    const int serverBase = before + 1;
    {
        std::vector<std::unique_ptr<LineClient>> clients;
        for (int i = 0; i < 15; ++i) {
            clients.push_back(std::make_unique<LineClient>(server.port()));
            ASSERT_EQ(clients.back()->call("TTest.Echo", R"(["x"])"), "x");
        }
        EXPECT_EQ(threadCount(), serverBase + 15);
    }
    // Fifteen sessions ended: ten threads stay idle, five end.
    EXPECT_TRUE(eventually([&] { return threadCount() == serverBase + 10; }))
        << threadCount() - serverBase << " session threads left";

    // A new connection takes an idle thread instead of a new one.
    {
        LineClient again(server.port());
        EXPECT_EQ(again.call("TTest.Echo", R"(["y"])"), "y");
        EXPECT_EQ(threadCount(), serverBase + 10);
    }
    EXPECT_TRUE(server.state->destroyed.waitFor(16));
    EXPECT_EQ(threadCount(), serverBase + 10);

    server.container.reset();
    EXPECT_EQ(threadCount(), before);
}

} // namespace
} // namespace zelta::server::test
