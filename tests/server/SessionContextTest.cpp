// What a running call learns of its connection: the terminal's address, and whether anybody
// still waits for its reply, whichever way the terminal left or the server ended the session.

#include "LineClient.h"
#include "TestClassServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zelta::server::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

TEST(SessionContext, ACallSeesTheTerminalsAddressAndThatItIsStillThere) {
    TestClassServer server;
    LineClient client(server.port());
    EXPECT_EQ(client.call("TTest.Watch", "[1]"), boost::json::value("127.0.0.1 present"));
    EXPECT_EQ(server.state->abandonedSeen.value(), 0);
}

TEST(SessionContext, ACallSeesItsTerminalLeaveWhicheverWayItLeaves) {
    struct Case {
        const char* name;
        std::function<void(tcp::socket&)> leave;
    };
    const Case cases[] = {
        {"close", [](tcp::socket& s) { s.close(); }},
        {"reset",
         [](tcp::socket& s) {
             s.set_option(asio::socket_base::linger(true, 0));
             s.close();
         }},
        {"close with a further request unread",
         [](tcp::socket& s) {
             asio::write(
                 s, asio::buffer(std::string(R"({"jsonrpc":"2.0","id":2,"method":"TTest.Nothing"})"
                                             "\n")));
             s.close();
         }},
        // A terminal that says it sends nothing more has left as far as a long call goes: the
        // session ends once the lines it sent are answered.
        {"shut down its sending side",
         [](tcp::socket& s) { s.shutdown(tcp::socket::shutdown_send); }},
    };
    TestClassServer server;
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), server.port()});
        const int entered = server.state->watchEntered.value();
        asio::write(socket, asio::buffer(std::string(
                                R"({"jsonrpc":"2.0","id":1,"method":"TTest.Watch","params":[60]})"
                                "\n")));
        ASSERT_TRUE(server.state->watchEntered.waitFor(entered + 1));
        c.leave(socket);
        EXPECT_TRUE(server.state->abandonedSeen.waitFor(++seen));
    }
}

TEST(SessionContext, StopEndsALongCallAtItsNextStep) {
    TestClassServer server;
    LineClient client(server.port());
    client.send(R"({"jsonrpc":"2.0","id":1,"method":"TTest.Watch","params":[60]})"
                "\n");
    ASSERT_TRUE(server.state->watchEntered.waitFor(1));
    server.container->stop();
    EXPECT_EQ(server.state->abandonedSeen.value(), 1);
}

} // namespace
} // namespace zelta::server::test
