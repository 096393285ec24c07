// The client library against a real in-process server over real sockets.

#include "AllTypesServer.h"

#include "client/ArgumentConversion.h"
#include "client/Errors.h"
#include "client/MethodCatalogue.h"
#include "client/RpcConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace json = boost::json;
using namespace zelta::client;
using zelta::client::test::AllTypesServer;
using namespace std::chrono_literals;

namespace {

// Each test starts its own AllTypesServer, so counters and idempotency keys begin fresh. connect()
// opens a new connection to it on IPv4 loopback.
class RpcConnectionTest : public ::testing::Test {
protected:
    AllTypesServer server;
    RpcConnection connect() { return RpcConnection("127.0.0.1", server.port()); }
};

// A port on which nothing listens (bound, then released).
std::uint16_t freePort() {
    // Binding port 0 makes the system pick a free port. Returning destroys the acceptor, so
    // nothing listens there when the refused-connection check tries it.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::tcp::v4(), 0});
    return a.local_endpoint().port();
}

} // namespace

TEST_F(RpcConnectionTest, CallsOverIPv4AndIPv6AndNamesAreMatchedWithoutCase) {
    // A name to resolve, a bare IPv6 literal and a bracketed one are all accepted. The second call
    // checks a lower-cased method name and a non-ASCII string that must come back byte for byte.
    for (const char* host : {"127.0.0.1", "localhost", "::1", "[::1]"}) {
        RpcConnection c(host, server.port());
        EXPECT_EQ(c.call("TServerMethods1.EchoString", json::array{"abc"}), "abc") << host;
        EXPECT_EQ(c.call("tservermethods1.echostring", json::array{"é"}), "é") << host;
    }
}

TEST_F(RpcConnectionTest, ArgumentsConvertedByTheServersOwnDescriptions) {
    RpcConnection c = connect();
    // The catalogue comes from the server over this same connection. find matches regardless of
    // case, as the all-capitals lookup shows.
    MethodCatalogue catalogue = MethodCatalogue::load(c);

    const MethodDescription* types = catalogue.find("TSERVERMETHODS1.TYPES");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->signature(), "TServerMethods1.Types(vInteger: Integer, vWord: Word, "
                                  "vDouble: Double, vText: string, vFlag: Boolean, vAny: "
                                  "variant): variant");
    // Each text is converted by its declared type. For example, "12" for vText stays the string
    // "12", "true" becomes a boolean, and the variant text, being valid JSON, is sent as the array
    // itself.
    std::vector<std::string> texts{"-2147483648", "65535", "2.5", "12", "true", "[1,\"x\"]"};
    EXPECT_EQ(c.call(types->name, convertArguments(*types, texts)),
              json::parse(R"([-2147483648,65535,2.5,"12",true,[1,"x"]])"));

    // Out arguments are not sent; out and in-out values come back by name.
    const MethodDescription* measure = catalogue.find("TServerMethods1.Measure");
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->signature(), "TServerMethods1.Measure(vText: string, out vLength: "
                                    "Integer, var vState: variant)");
    // Two texts for three parameters: the out vLength takes none, so "abcd" goes to vText and "x"
    // to vState. The reply is an object giving vLength 4 and vState ["x"].
    std::vector<std::string> measureTexts{"abcd", "x"};
    EXPECT_EQ(c.call(measure->name, convertArguments(*measure, measureTexts)),
              json::parse(R"({"vLength":4,"vState":["x"]})"));

    // The built-in classes describe themselves too.
    const MethodDescription* platform = catalogue.find("DSAdmin.GetPlatformName");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->signature(), "DSAdmin.GetPlatformName(): string");
}

TEST_F(RpcConnectionTest, ErrorRepliesThrowWithTheServersCodeAndMessageAndTheSessionGoesOn) {
    RpcConnection c = connect();
    // Counter gives 1 here and 2 at the end. Both the error replies and the raw send in between
    // leave the connection open and the session's counter where it was.
    EXPECT_EQ(c.call("TServerMethods1.Counter"), 1);
    struct Case {
        const char* method;
        json::value params;
        int code;
        const char* message;
        const char* data; // the error's "data", as a program reads it
    };
    // There are three kinds of server error: an application failure (-32000), an unknown method
    // (-32601) and an out-of-range argument (-32602). Each must surface its code, message and data
    // unchanged.
    const Case cases[] = {
        {"TServerMethods1.Fail", json::array{"Provider not exported: x"}, -32000,
         "Provider not exported: x", R"({"method":"TServerMethods1.Fail"})"},
        {"TServerMethods1.Nothing", nullptr, -32601,
         "TServerMethods1.Nothing method not found in the server method list",
         R"({"method":"TServerMethods1.Nothing"})"},
        {"TServerMethods1.Types", json::parse(R"([1,70000,1.5,"a",true,null])"), -32602,
         "Invalid params: argument vWord needs a Word (integral number from 0 to 65535), got "
         "70000",
         R"~({"argument":"vWord","limit":"a Word (integral number from 0 to 65535)","got":70000})~"},
    };
    for (const Case& k : cases) {
        try {
            c.call(k.method, k.params);
            ADD_FAILURE() << k.method;
        } catch (const RemoteCallError& e) {
            EXPECT_EQ(e.code(), k.code);
            EXPECT_STREQ(e.what(), k.message);
            EXPECT_EQ(e.data(), json::parse(k.data));
        }
    }
    // A reply read as it came keeps the data too.
    c.send({"TServerMethods1.Nothing", nullptr, ""});
    EXPECT_EQ(c.receive().data, json::parse(R"({"method":"TServerMethods1.Nothing"})"));
    // The server's own argument check (a Word of 70000), found without the client's help.
    try {
        c.call("TServerMethods1.Types", json::parse(R"([1,70000,1.5,"a",true,null])"));
        ADD_FAILURE();
    } catch (const RemoteCallError& e) {
        EXPECT_EQ(e.code(), -32602);
        EXPECT_NE(std::string(e.what()).find("vWord"), std::string::npos) << e.what();
    }
    EXPECT_EQ(c.call("TServerMethods1.Counter"), 2); // the same session module
}

TEST_F(RpcConnectionTest, PipelinedRepliesComeInRequestOrder) {
    RpcConnection c = connect();
    std::vector<Request> requests;
    // 2000 requests go out together, with a Fail at index 700. The 1999 Counter replies must read
    // 1 to 1999 in order. That holds only if replies keep request order and one failure does not
    // stop the rest.
    for (int i = 0; i < 2000; ++i) {
        if (i == 700)
            requests.push_back({"TServerMethods1.Fail", json::array{"in the middle"}, {}});
        else
            requests.push_back({"TServerMethods1.Counter", nullptr, {}});
    }
    std::vector<Reply> replies = c.pipeline(requests);
    ASSERT_EQ(replies.size(), requests.size());
    std::int64_t expected = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (i == 700) {
            EXPECT_FALSE(replies[i].ok);
            EXPECT_EQ(replies[i].message, "in the middle");
            // The fields of a failed reply stay readable; only value() throws.
            EXPECT_THROW(replies[i].value(), RemoteCallError);
            continue;
        }
        ASSERT_TRUE(replies[i].ok) << i;
        EXPECT_EQ(replies[i].result, ++expected) << i;
    }
    // Ids are consecutive and the connection serves on.
    EXPECT_EQ(replies.back().id.as_int64() - replies.front().id.as_int64(), 1999);
    EXPECT_EQ(c.call("TServerMethods1.Counter"), expected + 1);
}

TEST_F(RpcConnectionTest, SendAndReceiveSeparatelyAndNotifications) {
    RpcConnection c = connect();
    // send returns the id it used. The notification has no id, so Counter runs (making it 2) but
    // nothing is returned. The two receives are therefore for the first and third requests, with
    // values 1 and 3.
    std::int64_t first = c.send({"TServerMethods1.Counter", nullptr, {}});
    c.notify("TServerMethods1.Counter"); // runs, no reply
    std::int64_t third = c.send({"TServerMethods1.Counter", nullptr, {}});
    Reply a = c.receive();
    Reply b = c.receive();
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(a.value(), 1);
    EXPECT_EQ(b.id, third);
    EXPECT_EQ(b.value(), 3);
}

TEST_F(RpcConnectionTest, RawLinesAndTheServerClosing) {
    RpcConnection c = connect();
    // Invalid JSON draws a -32700 reply with a null id. The valid line after it is still answered,
    // in order.
    c.sendLine("{not json");
    c.sendLine(R"({"jsonrpc":"2.0","id":"a","method":"TServerMethods1.EchoString",)"
               R"("params":["x"]})");
    json::value parseError = json::parse(c.readLine().value());
    EXPECT_EQ(parseError.at("error").at("code"), -32700);
    EXPECT_EQ(parseError.at("id"), nullptr);
    EXPECT_EQ(json::parse(c.readLine().value()),
              json::parse(R"({"jsonrpc":"2.0","id":"a","result":"x"})"));
    // At the end of the requests the server answers what it owes, then closes.
    c.sendLine(R"({"id":7,"method":"TServerMethods1.Counter"})");
    // Closing the sending side ends the requests. The server still answers id 7 with 1, then
    // closes, so the next readLine gives nullopt.
    c.shutdownSend();
    EXPECT_EQ(json::parse(c.readLine().value()).at("result"), 1);
    EXPECT_EQ(c.readLine(), std::nullopt);
}

TEST_F(RpcConnectionTest, IdempotencyKeyReturnsTheFirstReply) {
    RpcConnection c = connect();
    // Repeating key-1 returns the stored 1 without counting again, so the unkeyed call after it
    // gives 2. A second connection using key-1 also gets the stored 1.
    EXPECT_EQ(c.call("TServerMethods1.Counter", nullptr, "key-1"), 1);
    EXPECT_EQ(c.call("TServerMethods1.Counter", nullptr, "key-1"), 1);
    EXPECT_EQ(c.call("TServerMethods1.Counter"), 2);
    RpcConnection other = connect();
    EXPECT_EQ(other.call("TServerMethods1.Counter", nullptr, "key-1"), 1);
}

TEST_F(RpcConnectionTest, TimeoutsAndFailedConnectionsSayWhere) {
    // A 200 ms timeout against a 1000 ms Sleep must end in TimeoutError.
    RpcConnection c("127.0.0.1", server.port(), 200ms);
    EXPECT_THROW(c.call("TServerMethods1.Sleep", json::array{1000}), TimeoutError);

    std::uint16_t port = freePort();
    // The constructor connects, so the refusal throws there, and the message must name host:port.
    try {
        RpcConnection refused("127.0.0.1", port, 2s);
        ADD_FAILURE();
    } catch (const ConnectionError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(RpcConnectionTest, AStoppedServerEndsTheConnection) {
    RpcConnection c = connect();
    EXPECT_EQ(c.call("TServerMethods1.Counter"), 1);
    // Once the server is stopped, the next call on the old connection throws ConnectionError.
    server.container().stop();
    EXPECT_THROW(c.call("TServerMethods1.Counter"), ConnectionError);
}
