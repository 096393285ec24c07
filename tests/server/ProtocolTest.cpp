// The JSON-RPC line protocol: request checks, argument types, result shapes, batches and
// notifications through the request handler as a function of the line; framing, and the
// same handler behind it, against a real server over a real socket.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/RpcSession.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelta::server::test {
namespace {

namespace json = boost::json;

// One protocol case: a line and the exact reply text expected for it. An empty reply means no
// reply at all, and in the socket test it means the marker reply must come next.
struct LineCase {
    const char* what;
    // The handler test passes this text to handleLine as it stands, without an LF.
    std::string line;  // sent with LF appended
    std::string reply; // the exact reply line; empty: no reply at all
};

// One session's request handler with the catalogue a server of the test class has, called as
// a function: a line in, the reply text out.
class Handler {
public:
    // The catalogue is built once per Handler, so every reply() runs on the same session and the
    // same TestState.
    Handler() : rpc_(catalogue(), nullptr) {}
    // handleLine fills the ReplyBuffer, and joined() gives the reply text with its LF, or an empty
    // string when the line earns no reply, as the expectations below show.
    std::string reply(std::string_view line) {
        ReplyBuffer out;
        rpc_.handleLine(line, out);
        return out.joined();
    }

private:
    // The admin and metadata classes are made from the catalogue they join, while the test class
    // gets a fresh TestState of its own.
    static std::shared_ptr<const Catalogue> catalogue() {
        auto c = std::make_shared<Catalogue>();
        c->add(adminClass(*c));
        c->add(metadataClass(*c));
        c->add(testClass(std::make_shared<TestState>()));
        return c;
    }
    RpcSession rpc_;
};

// Each case on one session, one after the other.
TEST(Protocol, EachLineGetsItsReplyAndTheSessionGoesOn) {
    const std::vector<LineCase> cases = {
        {"not JSON", "hello",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: syntax error at byte 1","data":{"byte":1}}})"},
        {"cut short", R"({"id":8,"method")",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: incomplete JSON","data":{"byte":17}}})"},
        {"trailing text", R"({"id":1,"method":"TTest.Nothing"} x)",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: extra data at byte 35","data":{"byte":35}}})"},
        {"invalid UTF-8", "{\"id\":1,\"method\":\"TTest.Echo\",\"params\":[\"caf\xE9\"]}",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid UTF-8 at byte 45","data":{"byte":45}}})"},
        {"a number past any double",
         R"({"id":1,"method":"TTest.Types","params":[1e400,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: a number is too large","data":{"limit":"numbers a double holds (up to 1.7976931348623157e308)"}}})~"},
        {"not an object", "42",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: a request must be a JSON object, not a number","data":{"limit":"a JSON object","got":"a number"}}})"},
        {"no method", R"({"id":1})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid request: \"method\" is missing","data":{"member":"method","limit":"a string","missing":true}}})"},
        {"no method, no id", R"({"jsonrpc":"2.0"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: \"method\" is missing","data":{"member":"method","limit":"a string","missing":true}}})"},
        {"method not a string", R"({"id":1,"method":5})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid request: \"method\" must be a string, not a number","data":{"limit":"a string","got":"a number","member":"method"}}})"},
        {"id an array", R"({"id":[1],"method":"TTest.Nothing"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: \"id\" must be a number, a string or null, not an array","data":{"limit":"a number, a string or null","got":"an array","member":"id"}}})"},
        {"wrong version", R"({"jsonrpc":"1.0","id":1,"method":"TTest.Nothing"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid request: \"jsonrpc\" must be \"2.0\"","data":{"limit":"\"2.0\"","got":"a string","member":"jsonrpc"}}})"},
        {"unknown name, as sent", R"({"id":"x","method":"TTest.nope"})",
         R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"TTest.nope method not found in the server method list","data":{"method":"TTest.nope"}}})"},
        {"a name without class", R"({"id":2,"method":"Echo"})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Echo method not found in the server method list","data":{"method":"Echo"}}})"},
        {"lower-case name", R"({"id":3,"method":"ttest.echo","params":["a"]})",
         R"({"jsonrpc":"2.0","id":3,"result":"a"})"},
        {"without jsonrpc, id null", R"({"id":null,"method":"TTest.Nothing"})",
         R"({"jsonrpc":"2.0","id":null,"result":null})"},
        {"params omitted", R"({"id":4,"method":"TTest.Nothing"})",
         R"({"jsonrpc":"2.0","id":4,"result":null})"},
        {"params not structured", R"({"id":5,"method":"TTest.Echo","params":"a"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params: \"params\" must be an array or an object, not a string","data":{"argument":"params","limit":"an array or an object","got":"a string"}}})"},
        {"too few", R"({"id":6,"method":"TTest.Echo","params":[]})",
         R"~({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params: argument Value (string) is missing; Echo takes 1 argument (Value: string)","data":{"argument":"Value","limit":"a string","missing":true}}})~"},
        {"too many", R"({"id":7,"method":"TTest.Echo","params":["a","b"]})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params: Echo takes 1 argument (Value: string), 2 were sent","data":{"argument":"params","limit":"1 argument","max":1,"got":2}}})"},
        {"a number for a string", R"({"id":8,"method":"TTest.Echo","params":[5]})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid params: argument Value needs a string, got 5","data":{"argument":"Value","limit":"a string","got":5}}})"},
        {"Integer too large",
         R"({"id":9,"method":"TTest.Types","params":[2147483648,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got 2147483648","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":2147483648}}})~"},
        {"Integer too small",
         R"({"id":10,"method":"TTest.Types","params":[-2147483649,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got -2147483649","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":-2147483649}}})~"},
        {"Integer past 64 bits",
         R"({"id":11,"method":"TTest.Types","params":[99999999999999999999,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":11,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got 1E20","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":1E20}}})~"},
        {"a fraction for an Integer",
         R"({"id":12,"method":"TTest.Types","params":[2.5,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":12,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got 2.5E0","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":2.5E0}}})~"},
        {"a string for an Integer",
         R"({"id":13,"method":"TTest.Types","params":["5",1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":13,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got a string","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":"a string"}}})~"},
        {"a Word of 70000",
         R"({"id":14,"method":"TTest.Types","params":[1,70000,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":14,"error":{"code":-32602,"message":"Invalid params: argument W needs a Word (integral number from 0 to 65535), got 70000","data":{"argument":"W","limit":"a Word (integral number from 0 to 65535)","got":70000}}})~"},
        {"a negative Word",
         R"({"id":15,"method":"TTest.Types","params":[1,-1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":15,"error":{"code":-32602,"message":"Invalid params: argument W needs a Word (integral number from 0 to 65535), got -1","data":{"argument":"W","limit":"a Word (integral number from 0 to 65535)","got":-1}}})~"},
        {"a string for a Double",
         R"({"id":16,"method":"TTest.Types","params":[1,1,"1.5","",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":16,"error":{"code":-32602,"message":"Invalid params: argument D needs a Double (number), got a string","data":{"argument":"D","limit":"a Double (number)","got":"a string"}}})~"},
        {"a number for a Boolean",
         R"({"id":17,"method":"TTest.Types","params":[1,1,1,"",1,null,null]})",
         R"~({"jsonrpc":"2.0","id":17,"error":{"code":-32602,"message":"Invalid params: argument B needs a Boolean (true or false), got 1","data":{"argument":"B","limit":"a Boolean (true or false)","got":1}}})~"},
        {"every type at its limits",
         R"({"id":18,"method":"TTest.Types","params":[-2147483648,65535,-0.5,"x",false,{"any":1},[1,"a",null]]})",
         R"({"jsonrpc":"2.0","id":18,"result":[-2147483648,65535,-5E-1,"x",false,[1,"a",null]]})"},
        {"a fraction past a double's smallest, for a Word",
         R"({"id":91,"method":"TTest.Types","params":[1,1e-99999,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":91,"error":{"code":-32602,"message":"Invalid params: argument W needs a Word (integral number from 0 to 65535), got 1e-99999, which is not whole","data":{"argument":"W","limit":"a Word (integral number from 0 to 65535)","got":"1e-99999"}}})~"},
        {"a fraction of more digits than a double keeps, for an Integer",
         R"({"id":92,"method":"TTest.Types","params":[0.99999999999999999999,1,1,"",true,null,null]})",
         R"~({"jsonrpc":"2.0","id":92,"error":{"code":-32602,"message":"Invalid params: argument I needs an Integer (integral number from -2147483648 to 2147483647), got 0.99999999999999999999, which is not whole","data":{"argument":"I","limit":"an Integer (integral number from -2147483648 to 2147483647)","got":"0.99999999999999999999"}}})~"},
        {"such a number for a Double, and one in a string, are taken",
         R"({"id":93,"method":"TTest.Types","params":[1,1,1e-99999,"1e-99999",true,null,null]})",
         R"({"jsonrpc":"2.0","id":93,"result":[1,1,0E0,"1e-99999",true,null]})"},
        {"integral numbers written as doubles",
         R"({"id":19,"method":"TTest.Types","params":[2147483647.0,6e1,3,"",true,null,null]})",
         R"({"jsonrpc":"2.0","id":19,"result":[2147483647,60,3E0,"",true,null]})"},
        {"by name, any case", R"({"id":20,"method":"TTest.Echo","params":{"vALUE":"n"}})",
         R"({"jsonrpc":"2.0","id":20,"result":"n"})"},
        {"by name, unknown", R"({"id":21,"method":"TTest.Echo","params":{"Value":"n","Other":1}})",
         R"~({"jsonrpc":"2.0","id":21,"error":{"code":-32602,"message":"Invalid params: Echo has no argument named Other (it takes Value: string)","data":{"argument":"Other"}}})~"},
        {"by name, missing", R"({"id":22,"method":"TTest.Echo","params":{}})",
         R"({"jsonrpc":"2.0","id":22,"error":{"code":-32602,"message":"Invalid params: argument Value (string) is missing","data":{"argument":"Value","limit":"a string","missing":true}}})"},
        {"by name, twice", R"({"id":23,"method":"TTest.Echo","params":{"Value":"a","VALUE":"b"}})",
         R"({"jsonrpc":"2.0","id":23,"error":{"code":-32602,"message":"Invalid params: argument Value is given twice","data":{"argument":"Value"}}})"},
        {"by name, an out argument",
         R"({"id":24,"method":"TTest.Outs","params":{"N":1,"V":null,"Twice":2}})",
         R"({"jsonrpc":"2.0","id":24,"error":{"code":-32602,"message":"Invalid params: Twice is an out argument of Outs; it comes back in the reply","data":{"argument":"Twice"}}})"},
        {"the failure's own message", R"({"id":25,"method":"TTest.Fail"})",
         R"({"jsonrpc":"2.0","id":25,"error":{"code":-32000,"message":"Tabela não encontrada","data":{"method":"TTest.Fail"}}})"},
        {"a failure with its own code", R"({"id":26,"method":"TTest.FailWithCode"})",
         R"({"jsonrpc":"2.0","id":26,"error":{"code":-32010,"message":"custom code","data":{"method":"TTest.FailWithCode"}}})"},
        {"empty batch", "[]",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: empty batch","data":{"limit":"requests in one batch","min":1,"got":0}}})"},
        {"batch with mixed members",
         R"([{"id":1,"method":"TTest.Echo","params":["a"]},5,{"method":"TTest.Echo","params":["n"]},{"id":2,"method":"TTest.Nope"},{"id":3,"method":"TTest.Echo","params":[1]}])", R"([{"jsonrpc":"2.0","id":1,"result":"a"},{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: a request must be a JSON object, not a number","data":{"limit":"a JSON object","got":"a number"}}},{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"TTest.Nope method not found in the server method list","data":{"method":"TTest.Nope"}}},{"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: argument Value needs a string, got 1","data":{"argument":"Value","limit":"a string","got":1}}}])"},
        {"batch of notifications", R"([{"method":"TTest.Nothing"},{"method":"TTest.Fail"}])", ""},
        {"notification", R"({"jsonrpc":"2.0","method":"TTest.Echo","params":["n"]})", ""},
        {"failing notification", R"({"method":"TTest.Fail"})", ""},
        {"notification of an unknown name", R"({"method":"TTest.Nope"})", ""},
        {"a line feed inside a text travels escaped",
         R"({"id":28,"method":"TTest.Echo","params":["a\nb"]})",
         R"({"jsonrpc":"2.0","id":28,"result":"a\nb"})"},
    };

    // A single Handler serves every case, so an error in one case must leave the session able to
    // answer the next; SCOPED_TRACE labels any failure with the case's name.
    Handler handler;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with a reply expects that text plus LF; a case without one expects an empty
        // string.
        EXPECT_EQ(handler.reply(c.line), c.reply.empty() ? "" : c.reply + "\n");
    }
    // Checked after every error case, so no error may have made the session build a second
    // instance of the test class.
    EXPECT_EQ(handler.reply(R"({"id":1,"method":"TTest.InstanceId"})"),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":1}\n"); // one instance all along
}

// Over a real socket: line ends, empty lines, and a reply for each line that is due one, in
// order. Each case is followed by a marker request whose reply must come next.
TEST(Protocol, FramingOverTheSocket) {
    // Framing cases that need real bytes on a socket. The test expects a CR before the LF to be
    // ignored, and an empty line or a lone CR to get no reply.
    const std::vector<LineCase> cases = {
        {"not JSON", "hello",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: syntax error at byte 1","data":{"byte":1}}})"},
        {"CR LF", "{\"id\":27,\"method\":\"TTest.Echo\",\"params\":[\"crlf\"]}\r",
         R"({"jsonrpc":"2.0","id":27,"result":"crlf"})"},
        {"empty line", "", ""},
        {"CR alone", "\r", ""},
        {"notification", R"({"jsonrpc":"2.0","method":"TTest.Echo","params":["n"]})", ""},
        {"a line feed inside a text travels escaped",
         R"({"id":28,"method":"TTest.Echo","params":["a\nb"]})",
         R"({"jsonrpc":"2.0","id":28,"result":"a\nb"})"},
    };
    // TestClassServer runs a real server, and the client connects to its port on 127.0.0.1.
    TestClassServer server;
    LineClient client(server.port());
    // Each case is followed by this request; its reply must be the next line, so one reply too
    // many or too few for a case puts the marker reply in the wrong place and fails the
    // comparison.
    const std::string marker = R"({"id":"marker","method":"TTest.Nothing"})";
    const std::string markerReply = R"({"jsonrpc":"2.0","id":"marker","result":null})";
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The case and the marker go in one write, so the server receives them together as
        // pipelined lines.
        client.send(c.line + "\n" + marker + "\n");
        if (!c.reply.empty()) {
            EXPECT_EQ(client.readLine(), c.reply);
        }
        EXPECT_EQ(client.readLine(), markerReply);
    }
    // Checked last, after every framing case, on the same connection.
    EXPECT_EQ(client.call("TTest.InstanceId"), 1); // one instance all along
}

// result is the exact JSON text expected after "result": in a reply with id 1.
struct ShapeCase {
    const char* what;
    std::string request;
    std::string result;
};

TEST(Protocol, ResultShapeFollowsTheMethodsResultAndOutArguments) {
    // The test expects a method with no result and no out arguments to return null, and a result
    // alone to return that value. A result together with in-out or out arguments comes back as an
    // object holding "result" plus each argument by name, while in-out arguments without a result
    // come back as an object of arguments only. Pre-serialised text keeps its own spacing, but its
    // line feeds must not reach the wire, since the reply is read as a single line.
    const std::vector<ShapeCase> cases = {
        {"no result, no out", R"({"id":1,"method":"TTest.Nothing"})", "null"},
        {"result only", R"({"id":1,"method":"TTest.Echo","params":["x"]})", R"("x")"},
        {"result, in-out and out", R"({"id":1,"method":"TTest.Outs","params":[21,"v"]})",
         R"({"result":"done","V":["v"],"Twice":42})"},
        {"in-out without result", R"({"id":1,"method":"TTest.Swap","params":[1,{"b":2}]})",
         R"({"A":{"b":2},"B":1})"},
        {"pre-serialised, as it stands", R"({"id":1,"method":"TTest.Packet","params":[2]})",
         R"({"fields":[{"name":"CODIGO","type":"integer","required":true},{"name":"NOME","type":"string","width":40}],"rows":[[0,"PRODUTO 0"],[1,"PRODUTO 1"]]})"},
        {"pre-serialised with line feeds", R"({"id":1,"method":"TTest.RawWithLineFeeds"})",
         R"({ "a": [1, 2] })"},
    };
    TestClassServer server;
    LineClient client(server.port());
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        client.send(c.request + "\n");
        // Every request uses id 1, so each expected line is a fixed prefix, the result text and a
        // closing brace.
        EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":1,"result":)" + c.result + "}");
    }
}

TEST(Protocol, ALargePacketArrivesWhole) {
    TestClassServer server;
    LineClient client(server.port());
    // The argument sets the row count, and row i is [i, "PRODUTO i"], as in the shape cases;
    // readLine keeps appending reads until the LF, so the parser sees the whole reply even if it
    // spans several reads.
    const json::value packet = client.call("TTest.Packet", "[2000]");
    ASSERT_EQ(packet.at("rows").as_array().size(), 2000u);
    // The last row is checked so that a truncated reply fails even if the count were right.
    EXPECT_EQ(packet.at("rows").as_array()[1999], json::parse(R"([1999,"PRODUTO 1999"])"));
}

TEST(Protocol, PipelinedRequestsAreAnsweredInOrder) {
    TestClassServer server;
    LineClient client(server.port());
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += R"({"id":)" + std::to_string(i) + R"(,"method":"TTest.Echo","params":["v)" +
                 std::to_string(i) + "\"]}\n";
    // All 200 lines go out in a single send, so the server finds many requests in what it reads at
    // once.
    client.send(lines);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                                         R"(,"result":"v)" + std::to_string(i) + "\"}");
}

// Replies to lines that arrived together go out together, but never wait on a call that may
// wait.
TEST(Protocol, PipelinedRepliesNeverWaitOnACallThatMayWait) {
    TestClassServer server;
    LineClient client(server.port());
    // All five lines go in one write; TTest.Slow waits on the gate in TestState until the test
    // opens it.
    client.send(R"({"id":1,"method":"TTest.Echo","params":["a"]})"
                "\n"
                R"({"id":2,"method":"TTest.Slow"})"
                "\n"
                R"({"id":3,"method":"TTest.Echo","params":["c"]})"
                "\n"
                R"([{"id":4,"method":"TTest.Echo","params":["d"]},{"id":5,"method":"TTest.Slow"}])"
                "\n");
    // The first reply comes while the Slow call after it waits at the gate.
    EXPECT_EQ(client.readLine(std::chrono::seconds(10)),
              R"({"jsonrpc":"2.0","id":1,"result":"a"})");
    // Slow has not finished while reply 1 is already here, so reply 1 was not held back until the
    // calls after it were done.
    EXPECT_EQ(server.state->slowFinished.value(), 0);
    // The gate is opened once, and the test expects both Slow calls, id 2 and id 5, to finish
    // after it.
    server.state->slowGate.open();
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":2,"result":"slow done"})");
    // Reply 3 comes only after Slow's reply: replies keep the order of their lines even though the
    // server answered 1 early.
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":3,"result":"c"})");
    // A batch answers on one line, so this line waits for its own Slow member; the members keep
    // their order.
    EXPECT_EQ(
        client.readLine(),
        R"([{"jsonrpc":"2.0","id":4,"result":"d"},{"jsonrpc":"2.0","id":5,"result":"slow done"}])");
}

TEST(Protocol, ALineSplitAcrossManyWritesIsOneRequest) {
    TestClassServer server;
    LineClient client(server.port());
    // The head is 41 bytes and the tail with LF 4, so the line is 100045 bytes and goes out in 15
    // writes: 14 of 7000 bytes and one of 2045.
    const std::string line =
        R"({"id":1,"method":"TTest.Echo","params":[")" + std::string(100000, 'x') + "\"]}\n";
    for (std::size_t i = 0; i < line.size(); i += 7000)
        client.send(line.substr(i, 7000));
    // Exactly one reply line is expected for all the pieces, and its echoed text keeps all 100000
    // characters.
    const json::value reply = json::parse(*client.readLine());
    EXPECT_EQ(reply.at("result").as_string().size(), 100000u);
}

ContainerOptions smallLimit(std::size_t limit) {
    // A copy of the quick test options with only the line limit changed.
    ContainerOptions o = TestClassServer::quickOptions();
    o.maxLineBytes = limit;
    return o;
}

TEST(Protocol, ALineOverTheLimitIsRefusedAndTheConnectionCloses) {
    TestClassServer server(smallLimit(64 * 1024));
    LineClient client(server.port());
    // A first call proves the connection works, so any failure later comes from the oversized
    // line.
    EXPECT_EQ(client.call("TTest.InstanceId"), 1);
    // Sent in pieces, more than the limit before its line feed.
    const std::string piece(16 * 1024, 'x');
    // 20 pieces of 16384 bytes send 327680 bytes before the LF, five times the 65536-byte limit.
    for (int i = 0; i < 20; ++i)
        client.send(piece);
    client.send("\n");
    // The line is never parsed, so the id is null, and data reports the limit in bytes.
    EXPECT_EQ(client.readLine(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Request too large",)"
              R"("data":{"limit":"bytes of one request line","max":65536}}})");
    // After the refusal the server must close this connection; lines still unread are discarded
    // while waiting for the close.
    EXPECT_TRUE(client.closedByServer());

    // Everyone else is still served.
    LineClient other(server.port());
    EXPECT_EQ(other.call("TTest.Echo", R"(["still here"])"), "still here");
}

TEST(Protocol, ALineAtTheLimitIsRead) {
    const std::size_t limit = 64 * 1024;
    TestClassServer server(smallLimit(limit));
    LineClient client(server.port());
    const std::string head = R"({"id":1,"method":"TTest.Echo","params":[")";
    const std::string tail = "\"]}";
    // The filler is 65536 - 41 - 3 = 65492 bytes, which puts the line exactly at the limit.
    const std::string line = head + std::string(limit - head.size() - tail.size(), 'y') + tail;
    // ASSERT stops the test if the arithmetic above ever fails to reach the limit.
    ASSERT_EQ(line.size(), limit);
    // With CR LF, two bytes more than the limit reach the socket, and the test still expects the
    // line to be served.
    client.send(line + "\r\n");
    const json::value reply = json::parse(*client.readLine());
    // Only a "result" member is checked, which shows the line was read and not refused for its
    // size.
    EXPECT_TRUE(reply.as_object().contains("result"));
}

} // namespace
} // namespace zelta::server::test
