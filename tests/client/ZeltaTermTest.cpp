// zelta-term run as a subprocess against a real in-process server.

#include "AllTypesServer.h"
#include "RunTerm.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace zelta::client::test;

namespace {

// Each test has its own server. run() puts the host, the port and a timeout of 20 seconds before
// the command.
class ZeltaTermTest : public ::testing::Test {
protected:
    AllTypesServer server;

    TermResult run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--host", "127.0.0.1", "--port", std::to_string(server.port()),
                                   "--timeout", "20"});
        return runTerm(args, input);
    }
};

// out must match exactly, while err only has to contain the text, so an empty err accepts any
// standard error.
struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out; // exact
    std::string err; // contained
};

} // namespace

TEST_F(ZeltaTermTest, CallConvertsArgumentsAndReportsErrors) {
    // Exit codes in these cases: 0 for success, 1 for an error reply from the server, 2 when
    // zelta-term rejects the command line or an argument before calling. "--" ends the options, so
    // "-x" is an argument. Doubles print as 5E-1 and 3E0. "007" stays text because vText is a
    // string. "1" for a Boolean prints true. "plain text" is not JSON, so it goes to the variant
    // as a string.
    const Case cases[] = {
        {{"call", "TServerMethods1.EchoString", "abc"}, 0, "abc\n", ""},
        {{"call", "tservermethods1.ECHOSTRING", "12"}, 0, "12\n", ""},
        {{"call", "TServerMethods1.EchoString", "--", "-x"}, 0, "-x\n", ""},
        {{"call", "TServerMethods1.Types", "-5", "7", "0.5", "007", "false", "{\"a\":[1]}"},
         0,
         "[\n  -5,\n  7,\n  5E-1,\n  \"007\",\n  false,\n  {\n    \"a\": [\n      1\n    ]\n  "
         "}\n]\n",
         ""},
        {{"call", "TServerMethods1.Types", "1", "2", "3", "x", "1", "plain text"},
         0,
         "[\n  1,\n  2,\n  3E0,\n  \"x\",\n  true,\n  \"plain text\"\n]\n",
         ""},
        {{"call", "TServerMethods1.Measure", "abc", "null"},
         0,
         "{\n  \"vLength\": 3,\n  \"vState\": [\n    null\n  ]\n}\n",
         ""},
        {{"call", "TServerMethods1.Types", "x", "2", "3", "x", "1", "1"},
         2,
         "",
         "Argument vInteger needs an Integer (a whole number from -2147483648 to 2147483647), "
         "not \"x\"."},
        {{"call", "TServerMethods1.Types", "1", "70000", "3", "x", "1", "1"},
         2,
         "",
         "Argument vWord needs a Word"},
        {{"call", "TServerMethods1.EchoString"},
         2,
         "",
         "TServerMethods1.EchoString takes 1 argument, 0 given: "
         "TServerMethods1.EchoString(Value: string): string"},
        {{"call", "TServerMethods1.Fail", "Provider not exported: xyz"},
         1,
         "",
         "error -32000: Provider not exported: xyz\n"
         "data: {\"method\":\"TServerMethods1.Fail\"}\n"},
        {{"call", "TServerMethods1.dspMesasIBeforeUpdateRecord", "1"},
         1,
         "",
         "error -32601: TServerMethods1.dspMesasIBeforeUpdateRecord method not found in the "
         "server method list\n"
         "data: {\"method\":\"TServerMethods1.dspMesasIBeforeUpdateRecord\"}\n"},
        {{"call"}, 2, "", "NAME is required"},
        {{"call", "--key", "", "TServerMethods1.Counter"}, 2, "", "--key needs a key"},
        {{"call", "--key", std::string(129, 'k'), "TServerMethods1.Counter"},
         1,
         "",
         "error -32600: Invalid request: \"idempotencyKey\" must be a string of 1 to 128 "
         "characters\n"},
        {{"nonsense"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        // The trace names the method, or the lone command when only one word was given.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        TermResult r = run(c.args);
        // The exact out comparison also proves that failing runs print nothing to standard output.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(ZeltaTermTest, KeySendsAnIdempotencyKey) {
    // Each zelta-term run is a new session; the key brings back the first run's reply.
    std::vector<std::string> keyed{"call", "--key", "order-17", "TServerMethods1.Counter"};
    // Each run is a new session. The keyed runs both print the stored 1, and the unkeyed run
    // prints 1 as its own session's first Counter.
    EXPECT_EQ(run(keyed).out, "1\n");
    EXPECT_EQ(run(keyed).out, "1\n");
    EXPECT_EQ(run({"call", "TServerMethods1.Counter"}).out, "1\n");
}

TEST_F(ZeltaTermTest, MethodsListsTheCatalogue) {
    // Each signature is its own line, with out and var marked, and the built-in DSAdmin class is
    // included.
    TermResult r = run({"methods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* line : {"DSAdmin.GetServerMethodParameters(): variant\n",
                             "TServerMethods1.EchoString(Value: string): string\n",
                             "TServerMethods1.Measure(vText: string, out vLength: Integer, var "
                             "vState: variant)\n",
                             "TServerMethods1.Counter(): Integer\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(ZeltaTermTest, RawSendsEachLineAndPrintsEachReply) {
    // Trace: line one replies 1. The empty line gets no reply. The notification, ending in CRLF,
    // runs Counter to 2 silently. "not json" gives -32700. The batch replies as one line with 3
    // and "z". The last line, lacking a final LF, is still sent and replies 4. That makes four
    // reply lines.
    std::string input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TServerMethods1.Counter\"}\n"
                        "\n"
                        "{\"method\":\"TServerMethods1.Counter\"}\r\n" // a notification
                        "not json\n"
                        "[{\"id\":2,\"method\":\"TServerMethods1.Counter\"},"
                        "{\"id\":3,\"method\":\"TServerMethods1.EchoString\",\"params\":[\"z\"]}]\n"
                        "{\"id\":4,\"method\":\"TServerMethods1.Counter\"}"; // no final LF
    TermResult r = run({"raw"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<json::value> replies;
    std::size_t start = 0;
    // Each LF ends one reply. start reaching r.out.size() shows the output ends in LF, with no
    // partial line after the last reply.
    for (std::size_t lf; (lf = r.out.find('\n', start)) != std::string::npos; start = lf + 1)
        replies.push_back(json::parse(r.out.substr(start, lf - start)));
    EXPECT_EQ(start, r.out.size()) << "every reply line ends in LF";
    ASSERT_EQ(replies.size(), 4u) << r.out;
    EXPECT_EQ(replies[0], json::parse(R"({"jsonrpc":"2.0","id":1,"result":1})"));
    EXPECT_EQ(replies[1].at("error").at("code"), -32700);
    EXPECT_EQ(replies[2], json::parse(R"([{"jsonrpc":"2.0","id":2,"result":3},
                                          {"jsonrpc":"2.0","id":3,"result":"z"}])"));
    EXPECT_EQ(replies[3], json::parse(R"({"jsonrpc":"2.0","id":4,"result":4})"));
}

TEST_F(ZeltaTermTest, RecordsShowsAProvidersRecordsAsATable) {
    // "nome" finds the declared NOME regardless of case, and "EXTRA=a=b" splits at the first '='.
    // Declared COD and NOME come first and the undeclared EXTRA comes last, as text. Widths count
    // characters: "%CAFÉ%" is 7 bytes but fills a 6-wide VALUE column, whose dash run is 8, that
    // is 6 plus 2.
    TermResult r = run({"records", "dspEcho", "--param", "nome=%CAFÉ%", "--param", "COD=12",
                        "--param", "EXTRA=a=b"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NAME  | TYPE    | VALUE  | IMG\n"
                     "------+---------+--------+---------------\n"
                     "COD   | integer | 12     | (blob 4 bytes)\n"
                     "NOME  | string  | %CAFÉ% | (blob 4 bytes)\n"
                     "EXTRA | string  | a=b    | (blob 4 bytes)\n"
                     "(3 rows)\n");

    // The provider name matches in capitals too. With --json the output is one object: no
    // parameters give empty rows, and the owner data comes back as sent.
    r = run({"records", "DSPECHO", "--owner-data", "{\"k\":1}", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out).at("rows"), json::array{});
    EXPECT_EQ(json::parse(r.out).at("ownerData"), json::parse(R"({"k":1})"));
}

TEST_F(ZeltaTermTest, RecordsErrors) {
    // An unknown provider exits 1 even when parameters are given. A non-integer COD, a parameter
    // without '=' and a non-numeric --count are refused by zelta-term itself, with exit 2.
    const Case cases[] = {
        {{"records", "xyz"}, 1, "", "error -32000: Provider not exported: xyz\n"},
        {{"records", "xyz", "--param", "A=1"}, 1, "", "error -32000: Provider not exported: xyz\n"},
        {{"records", "dspEcho", "--param", "COD=abc"},
         2,
         "",
         "Parameter COD needs a whole number from -2147483648 to 2147483647, not \"abc\"."},
        {{"records", "dspEcho", "--param", "COD"}, 2, "", "NAME=VALUE"},
        {{"records", "dspEcho", "--count", "x"}, 2, "", "--count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TermResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(ZeltaTermTest, ASlowReplyTimesOut) {
    // runTerm is called directly to set a 0.3 second timeout, reported as 300 ms. The 1500 ms
    // Sleep outlasts it, so the run exits 3.
    TermResult r = runTerm({"--host", "127.0.0.1", "--port", std::to_string(server.port()),
                            "--timeout", "0.3", "call", "TServerMethods1.Sleep", "1500"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(
        r.err.find("No reply from 127.0.0.1:" + std::to_string(server.port()) + " within 300 ms."),
        std::string::npos)
        << r.err;
}

TEST(ZeltaTermConnection, NoServerSaysWhereItTriedAndWhatToCheck) {
    std::uint16_t port;
    {
        // The acceptor dies at the end of this block, releasing the port, so the run finds nothing
        // listening. It must exit 3, print nothing, and name the address along with what to check.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::tcp::v4(), 0});
        port = a.local_endpoint().port();
    }
    TermResult r = runTerm({"--host", "127.0.0.1", "--port", std::to_string(port), "call",
                            "TServerMethods1.EchoString", "abc"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Could not connect to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("running"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("firewall"), std::string::npos) << r.err;
}
