// Start, stop, ports and bindings of the server container.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/Listener.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zelta::server::test {
namespace {

// The exact text expected whenever the port is already taken, whichever step finds it and whether
// start is called directly or from the constructor.
constexpr const char* inUse = "Could not bind socket. Address and port are already in use.";

// Options that leave the container stopped until the test calls start itself.
ContainerOptions stopped(std::int32_t port = 0) {
    ContainerOptions o;
    o.port = port;
    o.autoStart = false;
    return o;
}

TEST(Container, StartsByItselfAndServes) {
    TestClassServer server;
    EXPECT_TRUE(server.container->started());
    ASSERT_NE(server.port(), 0);
    LineClient client(server.port());
    EXPECT_EQ(client.call("TTest.Echo", R"(["abc"])"), "abc");
}

TEST(Container, StopsStartsAndRestarts) {
    TestClassServer server(stopped());
    EXPECT_FALSE(server.container->started());
    // While stopped, listeningPort reports 0 even though a port is configured.
    EXPECT_EQ(server.container->listeningPort(), 0);

    server.container->start();
    ASSERT_TRUE(server.container->started());
    // The first port is kept so the test can show it refuses connections after stop.
    const std::uint16_t first = server.port();
    {
        LineClient client(first);
        EXPECT_EQ(client.call("TTest.InstanceId"), 1);
    }
    server.container->stop();
    EXPECT_FALSE(server.container->started());
    EXPECT_EQ(server.container->listeningPort(), 0);
    // Stop closes the listening socket, not only the sessions.
    EXPECT_FALSE(canConnect(first));

    // After a restart a terminal gets a new session with a new instance.
    server.container->start();
    ASSERT_TRUE(server.container->started());
    LineClient client(server.port());
    EXPECT_EQ(client.call("TTest.InstanceId"), 2);
    // The class factory runs once for each start, so two starts give two calls.
    EXPECT_EQ(*server.getClassCalls, 2); // once per start
}

TEST(Container, StartWhileStartedAndStopWhileStoppedChangeNothing) {
    TestClassServer server(stopped());
    // Stopping a container that never started is a no-op and throws nothing.
    server.container->stop();
    EXPECT_FALSE(server.container->started());

    server.container->start();
    const std::uint16_t port = server.port();
    LineClient client(port);
    EXPECT_EQ(client.call("TTest.InstanceId"), 1);

    // A second start while running keeps the same port, does not call the class factory again and
    // leaves the open session's instance in place.
    server.container->start();
    EXPECT_TRUE(server.container->started());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(*server.getClassCalls, 1);
    // The open session and its instance were left alone.
    EXPECT_EQ(client.call("TTest.InstanceId"), 1);
}

TEST(Container, NewPortAppliesOnlyAfterStopAndStart) {
    TestClassServer server;
    const std::uint16_t first = server.port();
    const std::uint16_t next = freePort();
    // setPort changes the configured port at once, but the socket keeps listening on the old port
    // until the next stop and start.
    server.container->setPort(next);
    EXPECT_EQ(server.container->port(), next);
    EXPECT_EQ(server.port(), first);
    EXPECT_TRUE(canConnect(first));

    server.container->stop();
    server.container->start();
    EXPECT_EQ(server.port(), next);
    EXPECT_TRUE(canConnect(next));
    EXPECT_FALSE(canConnect(first));
}

TEST(Container, ListensOnTheLowSixteenBitsOfThePort) {
    const std::uint16_t low = freePort();
    // The configured port keeps its full value, but the socket listens on its low sixteen bits.
    // For example, with low = 5000 the configured port is 70536 and the server listens on 5000.
    TestClassServer server(stopped(65536 + low));
    server.container->start();
    EXPECT_EQ(server.container->port(), 65536 + low);
    EXPECT_EQ(server.port(), low);
    LineClient client(low);
    EXPECT_EQ(client.call("TTest.Echo", R"(["x"])"), "x");
}

TEST(Container, BindFailureLeavesTheServerStopped) {
    // Holds a port on the IPv4 side, going by how FailedStartClosesWhatItOpened uses true for the
    // IPv6 side.
    PortHolder taken(0, false);
    TestClassServer server(stopped(taken.port()));
    try {
        server.container->start();
        FAIL() << "start succeeded on a taken port";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), inUse);
    }
    EXPECT_FALSE(server.container->started());
    EXPECT_EQ(server.container->listeningPort(), 0);
    // A failed bind leaves the class factory uncalled.
    EXPECT_EQ(*server.getClassCalls, 0);
}

// Another socket may start listening on the port between the server's bind and its listen:
// the operator gets the same message for the taken port as when the bind fails.
TEST(Container, ATakenPortReadsTheSameWhicheverStepFindsIt) {
    namespace error = boost::asio::error;
    struct Case {
        ListenerStep step;
        boost::system::error_code ec;
        std::string message;
    };
    // address_in_use gives the same message from bind or listen. Other codes get a message naming
    // the step and the port, which is 211 here.
    const Case cases[] = {
        {ListenerStep::Bind, error::address_in_use, inUse},
        {ListenerStep::Listen, error::address_in_use, inUse},
        {ListenerStep::Bind, error::access_denied,
         "Could not bind socket to port 211: permission denied. Ports below 1024 need root or "
         "the CAP_NET_BIND_SERVICE capability."},
        {ListenerStep::Listen, error::no_buffer_space,
         "Could not listen on port 211: " +
             boost::system::error_code(error::no_buffer_space).message()},
    };
    // listenerError is called directly with each step and code, so no socket or privileged port is
    // needed. On failure the code's own message is printed.
    for (const auto& c : cases)
        EXPECT_EQ(listenerError(c.step, c.ec, 211).what(), c.message) << c.ec.message();
}

TEST(Container, AutoStartOnATakenPortThrowsFromTheConstructor) {
    PortHolder taken(0, false);
    ContainerOptions o;
    o.port = taken.port();
    // No autoStart is set, so the constructor starts the server and the bind failure surfaces as
    // its exception.
    try {
        TestClassServer server(o);
        FAIL() << "the container started on a taken port";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), inUse);
    }
}

TEST(Container, FailedStartClosesWhatItOpened) {
    if (!systemHasIpv6())
        GTEST_SKIP() << "no IPv6 on this machine";
    // Only the IPv6 side is taken: the IPv4 binding opens first and must be closed again.
    PortHolder taken(0, true);
    TestClassServer server(stopped(taken.port()));
    EXPECT_THROW(server.container->start(), std::runtime_error);
    EXPECT_FALSE(server.container->started());
    // The IPv4 binding from the failed start was closed: the IPv4 side of the same port can be
    // taken again while the IPv6 holder is still alive.
    EXPECT_NO_THROW(PortHolder(taken.port(), false));
}

TEST(Container, AStartThatFailsToBuildTheCatalogueStaysStopped) {
    ContainerOptions o = stopped();
    // The factory's class has the same name as a built-in one, so building the catalogue during
    // start throws, and the container must not be left listening.
    ServerContainer container(
        [] {
            RemoteClass c;
            c.name = "DSAdmin"; // clashes with the built-in class
            c.create = [] { return std::make_unique<RemoteObject>(); };
            // One method with its name, no parameters, no result type and a handler that returns
            // an empty Result.
            c.methods = {{"GetPlatformName", {}, std::nullopt, [](RemoteObject&, Arguments&) {
                              return Result();
                          }}};
            return c;
        },
        o);
    EXPECT_THROW(container.start(), std::runtime_error);
    EXPECT_FALSE(container.started());
    EXPECT_EQ(container.listeningPort(), 0);
}

TEST(Container, ServesIpv6OnTheSamePort) {
    if (!systemHasIpv6())
        GTEST_SKIP() << "no IPv6 on this machine";
    TestClassServer server;
    // The second argument makes the client connect over IPv6 to the same port number.
    LineClient v6(server.port(), true);
    EXPECT_EQ(v6.call("TTest.Echo", R"(["over IPv6"])"), "over IPv6");
}

TEST(Container, DestructionStopsTheServerAndEndsEverySession) {
    auto server = std::make_unique<TestClassServer>();
    LineClient client(server->port());
    EXPECT_EQ(client.call("TTest.InstanceId"), 1);
    // The shared state is copied out before the server is destroyed, so its counters can still be
    // read afterwards.
    auto state = server->state;
    server.reset();
    // Destroying the server closes the client's connection, and the destroyed counter shows that
    // the session's instance was torn down.
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(state->destroyed.value(), 1);
}

} // namespace
} // namespace zelta::server::test
