// What the container reports for the operator's log: starts and stops, terminals coming and
// going with their address and number of calls, every error reply with the method, code and
// message as sent (the call's texts masked), and retries answered from the kept replies.

#include "LineClient.h"
#include "TestClassServer.h"
#include "server/ArgumentMask.h"
#include "server/ServerEvents.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zelta::server::test {
namespace {

using namespace std::chrono_literals;

// Every event as one line of text, in the order reported.
class RecordedEvents : public ServerEvents {
public:
    void serverStarted(std::uint16_t port) override { add("started " + std::to_string(port)); }
    void serverStopped() override { add("stopped"); }
    void terminalConnected(const std::string& peer) override { add("connected " + peer); }
    void terminalDisconnected(const std::string& peer, std::chrono::steady_clock::duration,
                              std::uint64_t calls) override {
        add("disconnected " + peer + " calls " + std::to_string(calls));
    }
    void errorReplied(const std::string& peer, std::string_view method, int code,
                      std::string_view message) override {
        add("error " + peer + " [" + std::string(method) + "] " + std::to_string(code) + " " +
            std::string(message));
    }
    void keptReplyAnswered(const std::string& peer, std::string_view method) override {
        add("kept " + peer + " " + std::string(method));
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits until a line starting with `prefix` has been reported.
    bool waitFor(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] {
            for (const auto& line : lines_)
                if (line.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

ContainerOptions reportingTo(RecordedEvents& events) {
    ContainerOptions o = TestClassServer::quickOptions();
    o.events = &events;
    o.idempotency.capacity = 16;
    return o;
}

// The client's own end of the connection as the server sees it.
std::string localName(const LineClient& client) {
    return "127.0.0.1:" + std::to_string(client.localPort());
}

TEST(Events, StartAndStopNameThePort) {
    RecordedEvents events;
    std::uint16_t first = 0, second = 0;
    {
        TestClassServer server(reportingTo(events));
        first = server.port();
        server.container->stop();
        server.container->stop(); // stopped already: nothing to report
        server.container->start();
        second = server.port();
    }
    const std::vector<std::string> expected = {"started " + std::to_string(first), "stopped",
                                               "started " + std::to_string(second), "stopped"};
    EXPECT_EQ(events.lines(), expected);
}

TEST(Events, ATerminalIsNamedByItsAddressAndItsCallsAreCounted) {
    RecordedEvents events;
    TestClassServer server(reportingTo(events));
    std::string peer;
    {
        LineClient client(server.port());
        peer = localName(client);
        client.call("TTest.Echo", R"(["a"])");
        // A batch of two requests counts two calls; a request that is not one counts too.
        client.send(R"([{"jsonrpc":"2.0","id":1,"method":"TTest.Nothing"},)"
                    R"({"jsonrpc":"2.0","id":2,"method":"TTest.Nothing"}])"
                    "\n");
        ASSERT_TRUE(client.readLine());
        client.request(R"({"jsonrpc":"2.0","id":3})");
    }
    ASSERT_TRUE(events.waitFor("disconnected "));
    const auto lines = events.lines();
    EXPECT_EQ(lines[1], "connected " + peer);
    EXPECT_EQ(lines.back(), "disconnected " + peer + " calls 4");
}

// A stopped server ends every session, and each is reported before Stop returns.
TEST(Events, StopReportsEverySessionBeforeItReturns) {
    RecordedEvents events;
    TestClassServer server(reportingTo(events));
    LineClient first(server.port()), second(server.port());
    first.call("TTest.Nothing");
    second.call("TTest.Nothing");
    server.container->stop();
    const auto lines = events.lines();
    int disconnected = 0;
    for (const auto& line : lines)
        disconnected += line.rfind("disconnected ", 0) == 0;
    EXPECT_EQ(disconnected, 2);
    EXPECT_EQ(lines.back(), "stopped");
}

TEST(Events, EveryErrorReplyIsReportedWithMethodCodeAndMessage) {
    struct Case {
        const char* request;
        const char* reported; // after "error <peer> "
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Fail"})",
         "[TTest.Fail] -32000 Tabela não encontrada"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ttest.failwithcode"})",
         "[ttest.failwithcode] -32010 custom code"},
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Missing"})",
         "[TTest.Missing] -32601 TTest.Missing method not found in the server method list"},
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Echo","params":[1]})",
         "[TTest.Echo] -32602 Invalid params: argument Value needs a string, got 1"},
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Types","params":[99999999999]})",
         "[TTest.Types] -32602 Invalid params: argument I needs an Integer (integral number "
         "from -2147483648 to 2147483647), got ***"},
        {R"({"jsonrpc":"2.0","id":1,"method":7})",
         "[] -32600 Invalid request: \"method\" must be a string, not a number"},
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Nothing")", "[] -32700 Parse error: "},
        // A value a terminal sent never reaches the log, even inside the message.
        {R"({"jsonrpc":"2.0","id":1,"method":"TTest.Reject","params":["s3cr3t-pin"]})",
         "[TTest.Reject] -32000 Value '***' is not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        RecordedEvents events;
        TestClassServer server(reportingTo(events));
        LineClient client(server.port());
        const std::string peer = localName(client);
        const auto reply = client.request(c.request);
        ASSERT_TRUE(reply.as_object().contains("error"));
        ASSERT_TRUE(events.waitFor("error "));
        std::string reported;
        for (const auto& line : events.lines())
            if (line.rfind("error ", 0) == 0)
                reported = line.substr(std::string("error " + peer + " ").size());
        EXPECT_EQ(reported.substr(0, std::string(c.reported).size()), c.reported);
        // The message as sent, apart from the masked texts.
        if (std::string(c.reported).find("***") == std::string::npos) {
            EXPECT_NE(reported.find(std::string(reply.at("error").at("message").as_string())),
                      std::string::npos);
        }
    }
}

// What one line leaves in the session meets the next: the reply to an over-long line names no
// method, whatever the line before named (its text is gone with it).
TEST(Events, AnOverLongLineAfterAnyLineIsReportedWithoutAMethod) {
    const std::string longName = "TTest." + std::string(40 * 1024, 'N');
    const std::string before[] = {
        R"({"jsonrpc":"2.0","id":1,"method":")" + longName + R"("})",
        R"({"jsonrpc":"2.0","id":1,"method":"TTest.Fail"})",
        R"([{"jsonrpc":"2.0","id":1,"method":"TTest.Nothing"},{"id":2,"method":")" + longName +
            R"("}])",
        R"({"jsonrpc":"2.0","id":1,"method":"TTest.Echo","params":[")" +
            std::string(30 * 1024, 'e') + R"("]})",
    };
    for (const std::string& line : before) {
        SCOPED_TRACE(line.substr(0, 60));
        RecordedEvents events;
        ContainerOptions options = reportingTo(events);
        options.maxLineBytes = 64 * 1024;
        TestClassServer server(options);
        LineClient client(server.port());
        const std::string peer = localName(client);
        client.send(line + "\n");
        ASSERT_TRUE(client.readLine());
        client.send(std::string(100 * 1024, 'x'));
        EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":null,"error":)"
                                     R"({"code":-32600,"message":"Request too large",)"
                                     R"("data":{"limit":"bytes of one request line",)"
                                     R"("max":65536}}})");
        ASSERT_TRUE(events.waitFor("error " + peer + " [] -32600 Request too large"));
    }
}

TEST(Events, ARetryAnsweredFromTheKeptRepliesIsReportedOnceAsSuch) {
    RecordedEvents events;
    TestClassServer server(reportingTo(events));
    LineClient client(server.port());
    const std::string peer = localName(client);
    const char* keyed =
        R"({"jsonrpc":"2.0","id":1,"method":"TTest.Fail","idempotencyKey":"retry-1"})";
    client.request(keyed);
    client.request(keyed);
    client.close();
    ASSERT_TRUE(events.waitFor("disconnected "));
    int errors = 0, kept = 0;
    for (const auto& line : events.lines()) {
        errors += line.rfind("error ", 0) == 0;
        kept += line == "kept " + peer + " TTest.Fail";
    }
    EXPECT_EQ(errors, 1); // the retry sends the kept error again; it happened once
    EXPECT_EQ(kept, 1);
}

TEST(ArgumentMask, TextArgumentsAreMaskedWhereverTheyOccur) {
    struct Case {
        const char* message;
        const char* args; // JSON array
        const char* masked;
    };
    const Case cases[] = {
        {"Value 'abc' is not accepted", R"(["abc"])", "Value '***' is not accepted"},
        {"abc and abc again", R"(["abc"])", "*** and *** again"},
        // Inside a provider's parameter list, and the longer text first.
        {"bad 1234secret", R"([[{"name":"P","value":"1234secret"}],"1234"])", "bad ***"},
        {"conversion error from string \"pw99\"", R"([{"a":["pw99"]}])",
         "conversion error from string \"***\""},
        // Short texts, numbers and names stay: masking them would garble the message.
        {"Field 'ab' not found", R"(["ab", 12345])", "Field 'ab' not found"},
        {"Provider not exported: X", R"([])", "Provider not exported: X"},
        {"*** stays", R"(["***"])", "*** stays"},
        {"got 4711 and 12.5", R"([4711, 12.5, 7])", "got *** and ***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto args = boost::json::parse(c.args).as_array();
        EXPECT_EQ(maskArgumentTexts(c.message, Arguments(args.begin(), args.end())), c.masked);
    }
}

} // namespace
} // namespace zelta::server::test
