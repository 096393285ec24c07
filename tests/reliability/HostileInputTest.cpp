// Whatever a terminal sends, the server answers with a clear error or stores exactly what was
// sent, keeps serving that terminal and every other one, and leaves nothing half-written.

#include "tests/reliability/LiveServer.h"

#include "client/Errors.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using firebird::Value;

// The rows a failed call must not have touched.
struct Counts {
    // Row counts of MESAS_ABERTAS, MESAS_ITENS, PDA_PRINT and PDA_ATIVO, in the order counts()
    // fills them, taken as one snapshot so a before and an after can be compared.
    std::int64_t tables, items, prints, terminals;
    // The defaulted comparison checks all four fields, so one EXPECT_EQ catches a stray row in any
    // of the tables.
    bool operator==(const Counts&) const = default;
    // GoogleTest finds this overload through argument-dependent lookup and uses it to print both
    // sides of a failed Counts comparison as readable text rather than raw bytes.
    friend void PrintTo(const Counts& c, std::ostream* os) {
        *os << "{tables " << c.tables << ", items " << c.items << ", print requests " << c.prints
            << ", terminals " << c.terminals << "}";
    }
};

// GoogleTest builds a new fixture for each TEST_F, so each test gets its own LiveServer from the
// Small seed and its own bystander connection.
class HostileInput : public testing::Test {
protected:
    HostileInput() : server(test::TestDatabase::embedded(test::Seed::Small)) {}

    // Queries all four tables each time it is called, so a test can snapshot before a run of cases
    // and compare after each one.
    Counts counts() const {
        return {server.count("MESAS_ABERTAS"), server.count("MESAS_ITENS"),
                server.count("PDA_PRINT"), server.count("PDA_ATIVO")};
    }

    // Sends one line and returns the reply line parsed (it must be JSON).
    static json::value exchange(client::RpcConnection& t, std::string_view line) {
        // The raw line goes out unchanged, unlike call(), which builds the request itself; only
        // this path can send broken JSON, bad bytes or wrong member types.
        t.sendLine(line);
        const auto reply = t.readLine();
        // An empty optional means the connection was closed. Throwing here makes a dropped
        // connection fail the test by name instead of parsing nothing.
        if (!reply)
            throw std::runtime_error("the server closed the connection instead of replying");
        // json::parse throws on a reply that is not valid JSON, so a garbled answer also fails
        // loudly.
        return json::parse(*reply);
    }

    // The connection still serves, and so does another terminal's.
    void expectServing(client::RpcConnection& t) {
        // Getting the echo reply right on the same connection shows the error before it left no
        // unread bytes that would shift every later reply by one.
        EXPECT_EQ(t.call("TServerMethods1.EchoString", json::array{"still"}),
                  json::value("still - Port: 0"));
        // The bystander connection was opened when the fixture was built, before any hostile
        // input. It checks that damage to one session does not spread to other terminals.
        EXPECT_EQ(bystander.call("TServerMethods1.ReverseString", json::array{"abc"}),
                  json::value("cba"));
    }

    // Members are initialised in declaration order, so server must come before bystander, which is
    // made by server.terminal(). In reverse order the bystander would use a server not yet built.
    LiveServer server;
    client::RpcConnection bystander = server.terminal();
};

// ASSERT_ in a void helper returns only from the helper, so the caller's later checks still run.
// The message check is a substring search, so an empty says accepts any message.
void expectError(const json::value& reply, int code, std::string_view says,
                 const std::string& what) {
    ASSERT_TRUE(reply.is_object()) << what << ": " << json::serialize(reply);
    // if_contains gives a null pointer when "error" is absent, which is how an accepted request
    // shows up here.
    const auto* error = reply.as_object().if_contains("error");
    ASSERT_TRUE(error) << what << " was accepted: " << json::serialize(reply);
    EXPECT_EQ(error->at("code"), json::value(code)) << what << ": " << json::serialize(reply);
    // as_string throws if the server sent a message that is not a string, so a malformed error
    // object fails here too.
    const std::string message(error->at("message").as_string());
    EXPECT_NE(message.find(says), std::string::npos)
        << what << ": the message \"" << message << "\" does not say \"" << says << "\"";
}

// The params text is spliced in verbatim, so it can be broken JSON or raw bytes. For example,
// echo(R"(["a"]} x)") yields ...,"params":["a"]} x}: the object closes early and " x}" is left
// over.
std::string echo(std::string_view rawParams) {
    return R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":)" +
           std::string(rawParams) + "}";
}

TEST_F(HostileInput, LinesThatAreNoRequestGetAClearErrorAndTheSessionGoesOn) {
    struct Case {
        std::string name;
        std::string line;
        int code;
        std::string says;
    };
    // The codes are the standard JSON-RPC 2.0 ones: -32700 parse error, -32600 invalid request,
    // -32601 method not found, -32602 invalid params.
    const std::vector<Case> cases = {
        {"cut-off JSON", R"({"jsonrpc":"2.0","id":1,"method":)", -32700, "Parse error"},
        {"trailing garbage", echo(R"(["a"]} x)"), -32700, "Parse error"},
        {"a stray byte 0xFF", echo("[\"a\xff\"]"), -32700, "invalid UTF-8"},
        {"an overlong slash", echo("[\"\xc0\xaf\"]"), -32700, "invalid UTF-8"},
        {"a surrogate written as UTF-8", echo("[\"\xed\xa0\x80\"]"), -32700, "invalid UTF-8"},
        {"a code point past U+10FFFF", echo("[\"\xf4\x90\x80\x80\"]"), -32700, "invalid UTF-8"},
        {"a lone high surrogate", echo(R"(["\ud800"])"), -32700, "Parse error"},
        {"a lone low surrogate", echo(R"(["a\udc00b"])"), -32700, "Parse error"},
        {"a high surrogate before a letter", echo(R"(["\ud83dx"])"), -32700, "Parse error"},
        {"100,000 nested arrays", std::string(100'000, '['), -32700, "Parse error"},
        {"100,000 nested objects",
         [] {
             // Builds 100,000 openings with nothing ever closed. The reply must still be a parse
             // error, whether depth or the early end trips first.
             std::string s;
             for (int i = 0; i < 100'000; ++i)
                 s += R"({"a":)";
             return s;
         }(),
         -32700, "Parse error"},
        {"a number beyond any double", echo("[1e400]"), -32700, "too large"},
        {"a bare string", R"("TServerMethods1.EchoString")", -32600, "must be a JSON object"},
        {"an empty batch", "[]", -32600, "empty batch"},
        {"an id that is an object", R"({"id":{},"method":"TServerMethods1.EchoString"})", -32600,
         "\"id\""},
        {"no method", R"({"jsonrpc":"2.0","id":1})", -32600, "\"method\" is missing"},
        {"a method that is a number", R"({"id":1,"method":42})", -32600, "\"method\""},
        {"a wrong version", R"({"jsonrpc":"1.0","id":1,"method":"TServerMethods1.EchoString"})",
         -32600, "\"jsonrpc\""},
        {"an unknown method", R"({"id":1,"method":"TServerMethods1.DropTables","params":[]})",
         -32601, "TServerMethods1.DropTables method not found"},
        {"an update handler", R"({"id":1,"method":"TServerMethods1.dspMesasIBeforeUpdateRecord"})",
         -32601, "method not found"},
        {"params that are a string", echo(R"("abc")"), -32602, "\"params\" must be"},
        {"an empty idempotency key",
         R"({"id":1,"method":"TServerMethods1.EchoString","params":["a"],"idempotencyKey":""})",
         -32600, "idempotencyKey"},
    };
    // Opened after the fixture, so t and bystander are two separate sessions throughout the loop.
    auto t = server.terminal();
    const Counts before = counts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Probing service after every case, inside SCOPED_TRACE, ties a session left broken to the
        // exact line that broke it.
        expectError(exchange(t, c.line), c.code, c.says, c.name);
        expectServing(t);
    }
    // No refused line may have written a row in any of the four tables.
    EXPECT_EQ(counts(), before);
    // The server window's complaint list must stay empty; these errors are expected to reach only
    // the terminal that sent them.
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});
}

// Entry 0 is the number 1, not an object; entry 1 names an unknown method; entry 2 is valid. The
// reply must be an array of three answers in the same order, so one bad entry does not stop the
// others.
TEST_F(HostileInput, ABatchOfGarbageGetsOneErrorPerEntryInOrder) {
    auto t = server.terminal();
    const auto reply =
        exchange(t, R"([1,{"id":7,"method":"x.y"},)"
                    R"({"id":8,"method":"TServerMethods1.EchoString","params":["ok"]}])");
    ASSERT_TRUE(reply.is_array()) << json::serialize(reply);
    const auto& replies = reply.as_array();
    ASSERT_EQ(replies.size(), 3u);
    expectError(replies[0], -32600, "must be a JSON object", "entry 0");
    expectError(replies[1], -32601, "x.y method not found", "entry 1");
    EXPECT_EQ(replies[2].at("result"), json::value("ok - Port: 0"));
    expectServing(t);
}

TEST_F(HostileInput, ArgumentsOfTheWrongCountTypeOrRangeAreRefusedBeforeAnythingRuns) {
    // A real open table, so only the argument under test is wrong. Its key, as decimal text, goes
    // in the mesa position.
    const std::int64_t table = server.openTable("Mesa 5");
    const std::string t5 = std::to_string(table);
    // Insert_Mt with one argument replaced (the text stands where a valid argument would).
    auto insertMt = [&](std::string_view codigo, std::string_view mesa, std::string_view descricao,
                        std::string_view quantidade,
                        std::string_view rest = R"("", 9, "Ana", "10.0.0.5", 0)") {
        // Params are codigo, mesa, product code "1", descricao, quantidade, then rest. The default
        // rest adds five more, ten in all. A rest of four values gives nine, which is the "one
        // argument short" case.
        return R"({"id":1,"method":"TServerMethods1.Insert_Mt","params":[)" + std::string(codigo) +
               "," + std::string(mesa) + R"(,"1",)" + std::string(descricao) + "," +
               std::string(quantidade) + "," + std::string(rest) + "]}";
    };
    // All three leading arguments and the default rest are JSON strings. The 32-bit cases later
    // show numeric text being read as a number and range-checked, spaces around it included.
    auto criaMC = [](std::string_view caixa, std::string_view nome, std::string_view mesa,
                     std::string_view rest = R"("9", "Ana")") {
        return R"({"id":1,"method":"TServerMethods1.CriaMC","params":[)" + std::string(caixa) +
               "," + std::string(nome) + "," + std::string(mesa) + "," + std::string(rest) + "]}";
    };
    // A JSON text of `n` letters.
    auto quoted = [](std::size_t n) { return '"' + std::string(n, 'x') + '"'; };
    auto ativa = [](std::string_view nr, std::string_view acao) {
        return R"({"id":1,"method":"TServerMethods1.Ativa_PDA","params":[)" + std::string(nr) +
               R"(,"10.0.0.9",)" + std::string(acao) + "]}";
    };
    struct Case {
        std::string name;
        std::string line;
        int code;
        std::string says;
    };
    // Each range case uses the first value outside the range: 2147483648 is one above the largest
    // 32-bit signed integer, and 65536 is one above the largest 16-bit unsigned value.
    const std::vector<Case> cases = {
        {"Integer above its range", ativa("2147483648", "1"), -32602, "vNrPDA needs an Integer"},
        {"Integer below its range", ativa("-2147483649", "1"), -32602, "vNrPDA needs an Integer"},
        {"Integer past 64 bits", ativa("18446744073709551616", "1"), -32602, "vNrPDA"},
        {"Integer with a fraction", ativa("1.5", "1"), -32602, "vNrPDA"},
        {"Integer as text", ativa(R"("7")", "1"), -32602, "got a string"},
        {"Integer as null", ativa("null", "1"), -32602, "got null"},
        {"Integer as a boolean", ativa("true", "1"), -32602, "got true"},
        {"Word below zero", ativa("7", "-1"), -32602, "xAcao needs a Word"},
        {"Word above 65535", ativa("7", "65536"), -32602, "xAcao needs a Word"},
        {"Word as an array", ativa("7", "[1]"), -32602, "got an array"},
        {"Double as text", insertMt("1", t5, R"("Coca")", R"("2")"), -32602,
         "vQuantidade needs a Double"},
        {"string as a number", insertMt("1", t5, "5", "1"), -32602, "vDescricao needs a string"},
        {"string as an object", insertMt("1", t5, R"({"text":"Coca"})", "1"), -32602,
         "vDescricao needs a string"},
        {"one argument short", insertMt("1", t5, R"("Coca")", "1", R"("", 9, "Ana", "10.0.0.5")"),
         -32602, "vMC_Origem (Double) is missing"},
        {"one argument too many",
         insertMt("1", t5, R"("Coca")", "1", R"("", 9, "Ana", "10.0.0.5", 0, 0)"), -32602,
         "takes 10 arguments"},
        {"no arguments at all", R"({"id":1,"method":"TServerMethods1.Insert_Mt"})", -32602,
         "vCodigo (Integer) is missing"},
        {"an argument name that does not exist",
         R"({"id":1,"method":"TServerMethods1.Ativa_PDA","params":{"vNrPDA":1,"vIpPDA":"x","xAcao":1,"drop":1}})",
         -32602, "no argument named drop"},
        {"an argument given twice by name",
         R"({"id":1,"method":"TServerMethods1.Ativa_PDA","params":{"vNrPDA":1,"VNRPDA":2,"vIpPDA":"x","xAcao":1}})",
         -32602, "given twice"},
        // Accepted by type, but past what their column holds: refused before anything runs,
        // naming the argument, its limit and the value's size.
        {"a quantity the item cannot hold", insertMt("1", t5, R"("Coca")", "1e300"), -32602,
         "Invalid params: vQuantidade holds numbers from -9223372036854775.808 to "
         "9223372036854775.807; got 1e+300"},
        {"a negative quantity the item cannot hold", insertMt("1", t5, R"("Coca")", "-1e16"),
         -32602,
         "vQuantidade holds numbers from -9223372036854775.808 to 9223372036854775.807; "
         "got -1e+16"},
        {"an origin a float column cannot hold",
         insertMt("1", t5, R"("Coca")", "1", R"("", 9, "Ana", "10.0.0.5", 1e300)"), -32602,
         "Invalid params: vMC_Origem holds numbers from -3.4028235e+38 to 3.4028235e+38; got "
         "1e+300"},
        {"the smallest table key", insertMt("1", "-2147483648", R"("Coca")", "1"), -32000,
         "-2147483648"},
        {"a description longer than its column", insertMt("1", t5, quoted(51), "1"), -32602,
         "Invalid params: vDescricao holds at most 50 characters; got 51"},
        {"a product code longer than its column",
         R"({"id":1,"method":"TServerMethods1.Insert_Mt","params":[1,)" + t5 + "," + quoted(31) +
             R"(,"Coca",1,"",9,"Ana","10.0.0.5",0]})",
         -32602, "Invalid params: vCod_Produto holds at most 30 characters; got 31"},
        {"a remark longer than its column",
         insertMt("1", t5, R"("Coca")", "1", quoted(401) + R"(, 9, "Ana", "10.0.0.5", 0)"), -32602,
         "Invalid params: vObs holds at most 400 characters; got 401"},
        {"a waiter's name longer than its column",
         insertMt("1", t5, R"("Coca")", "1", R"("", 9, )" + quoted(51) + R"(, "10.0.0.5", 0)"),
         -32602, "Invalid params: vAtendente holds at most 50 characters; got 51"},
        {"an address longer than its column",
         insertMt("1", t5, R"("Coca")", "1", R"("", 9, "Ana", )" + quoted(51) + ", 0"), -32602,
         "Invalid params: vIP holds at most 50 characters; got 51"},
        {"a customer name longer than its column", criaMC(R"("2")", quoted(151), R"("12")"), -32602,
         "Invalid params: vMC_Nome holds at most 150 characters; got 151"},
        {"a table label longer than its column", criaMC(R"("2")", R"("Ana")", quoted(151)), -32602,
         "Invalid params: vMesa_Cartao holds at most 150 characters; got 151"},
        {"a cash register past 32 bits", criaMC(R"("99999999999")", R"("Ana")", R"("12")"), -32602,
         "Invalid params: vCaixa holds numbers from -2147483648 to 2147483647; got 99999999999"},
        {"a waiter's code past 32 bits",
         criaMC(R"("2")", R"("Ana")", R"("12")", R"(" 3000000000 ", "Ana")"), -32602,
         "Invalid params: vCod_Atendente holds numbers from -2147483648 to 2147483647; got "
         "3000000000"},
        {"a waiter's name longer than the table's column",
         criaMC(R"("2")", R"("Ana")", R"("12")", R"("9", )" + quoted(151)), -32602,
         "Invalid params: vAtendente holds at most 150 characters; got 151"},
        {"a terminal address longer than its column",
         R"({"id":1,"method":"TServerMethods1.Ativa_PDA","params":[7,)" + quoted(51) + ",1]}",
         -32602, "Invalid params: vIpPDA holds at most 50 characters; got 51"},
    };
    // Counts are compared after every case rather than once at the end, so a refusal that wrote
    // rows is caught at the case that wrote them.
    auto t = server.terminal();
    const Counts before = counts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(exchange(t, c.line), c.code, c.says, c.name);
        EXPECT_EQ(counts(), before) << c.name << " left rows behind";
        expectServing(t);
    }

    // The edges of every range are taken and stored as sent.
    EXPECT_EQ(exchange(t, ativa("2147483647", "1")).at("result"), json::value());
    EXPECT_EQ(exchange(t, ativa("-2147483648", "1")).at("result"), json::value());
    // 65535 is the largest Word, so it passes the type check. No row with NR 7 may appear, which
    // the query confirms.
    EXPECT_EQ(exchange(t, ativa("7", "65535")).at("result"), json::value()); // does nothing
    EXPECT_EQ(server.db().query("select NR from PDA_ATIVO where IP = '10.0.0.9' order by NR"),
              (std::vector<test::Row>{{std::int64_t{-2147483648LL}}, {std::int64_t{2147483647}}}));

    // A value refused for its column keeps nothing under the call's key: corrected, the same
    // key runs the call once.
    const auto keyed = [&](std::size_t length) {
        // The line ends with "]}". Inserting at size()-1 puts the key before the final brace, so
        // "...0]}" becomes "...0],"idempotencyKey":"long-description-1"}".
        std::string line = insertMt("77", t5, quoted(length), "1");
        line.insert(line.size() - 1, R"(,"idempotencyKey":"long-description-1")");
        return line;
    };
    // First the 51-letter description is refused under the key. If the refusal had recorded the
    // key, the corrected call below could be answered from that record instead of running.
    expectError(exchange(t, keyed(51)), -32602, "vDescricao holds at most 50", "keyed");
    EXPECT_EQ(exchange(t, keyed(50)).at("result"), json::value());
    // Exactly one row under COD_ORIGEM 77 holding all 50 letters: the corrected call ran once and
    // stored the text without trimming it.
    EXPECT_EQ(server.db().query("select DESCRICAO from MESAS_ITENS where COD_ORIGEM = 77"),
              (std::vector<test::Row>{{std::string(50, 'x')}}));
}

// Texts that try to end their literal, comment out the rest or smuggle a statement in.
const std::vector<std::string> injections = {
    "O'Brien",
    "'; DROP TABLE MESAS_ITENS; --",
    "x' OR '1'='1",
    "1); DELETE FROM PDA_PRINT; --",
    "x'||(select 1 from t)||'",
    "? :NOME %_ \"quoted\" `tick`",
    "back\\slash\\' ; commit",
    "a\r\nb\tc",
    "Pão € ção",
};

TEST_F(HostileInput, TextsThatLookLikeSqlAreStoredExactlyAsSent) {
    auto t = server.terminal();
    const Counts before = counts();
    // Starts at 1000 and is bumped before each use, so every injection gets its own item origin
    // and terminal number, 1001 upward.
    std::int32_t code = 1000;
    std::int64_t stored = 0;
    for (const std::string& s : injections) {
        SCOPED_TRACE(s);
        ++code;
        // Control characters would reach the kitchen's printer: refused, nothing written.
        if (s.find_first_of("\r\n\t") != std::string::npos) {
            expectError(exchange(t, R"({"id":1,"method":"TServerMethods1.CriaMC","params":)" +
                                        json::serialize(json::array{"2", s, s, "9", s}) + "}"),
                        -32602, "control characters", s);
            continue;
        }
        // Counted before the calls, so an injection whose calls fail also breaks the final Counts
        // check.
        ++stored;
        // call() throws on an error reply. The catch turns that into a failure for this text and
        // moves on to the next one.
        try {
            ASSERT_EQ(t.call("TServerMethods1.CriaMC", json::array{"2", s, s, "9", s}),
                      json::value());
            // The largest CODIGO is taken as the table just opened. std::get throws
            // bad_variant_access if the scalar is not an integer, and the catch below reports it.
            const auto table =
                std::get<std::int64_t>(server.db().scalar("select max(CODIGO) from MESAS_ABERTAS"));
            EXPECT_EQ(server.db().query("select NOME_CLIENTE, MESA_CARTAO, ATENDENTE from "
                                        "MESAS_ABERTAS where CODIGO = ?",
                                        {table}),
                      (std::vector<test::Row>{{s, s, s}}));

            // The same text goes into every string argument at once, so each text column is
            // checked in one call.
            ASSERT_EQ(t.call("TServerMethods1.Insert_Mt",
                             json::array{code, table, s, s, 1, s, 9, s, s, 0}),
                      json::value());
            EXPECT_EQ(
                server.db().query("select COD_PRODUTO, DESCRICAO, OBS, ATENDENTE, OPERADOR, IP "
                                  "from MESAS_ITENS where COD_ORIGEM = ?",
                                  {std::int64_t{code}}),
                (std::vector<test::Row>{{s, s, s, s, s, s}}));
            // The print request is looked up by the table key, and its IP must be the same text,
            // so Insert_Mt writes it as given.
            EXPECT_EQ(server.db().query("select IP from PDA_PRINT where ID = ?", {table}),
                      (std::vector<test::Row>{{s}}));

            ASSERT_EQ(t.call("TServerMethods1.Ativa_PDA", json::array{code, s, 1}), json::value());
            EXPECT_EQ(
                server.db().query("select IP from PDA_ATIVO where NR = ?", {std::int64_t{code}}),
                (std::vector<test::Row>{{s}}));
            // Action 0 turns the terminal off again. That is why the final check expects the
            // terminals count unchanged while tables, items and prints each grow by stored.
            ASSERT_EQ(t.call("TServerMethods1.Ativa_PDA", json::array{code, s, 0}), json::value());
        } catch (const std::exception& e) {
            ADD_FAILURE() << s << ": " << e.what();
        }
    }
    const std::int64_t n = stored;
    EXPECT_EQ(counts(),
              (Counts{before.tables + n, before.items + n, before.prints + n, before.terminals}));
    // Every table is still there, with what it had.
    EXPECT_EQ(server.count("ESTOQUE"), 7);
    EXPECT_EQ(server.count("FUNCIONARIOS"), 3);
}

TEST_F(HostileInput, OwnerDataThatLooksLikeSqlFindsNothingAndChangesNothing) {
    auto t = server.terminal();
    // Owner data is the last AS_GetRecords argument. Its first element is used as a product code
    // and its third as a name; the helper returns only RecsOut.
    auto products = [&](json::value ownerData) {
        const auto result = t.call("TServerMethods1.AS_GetRecords",
                                   json::array{"dspAux", -1, 0, "", nullptr, ownerData});
        return result.at("RecsOut");
    };
    for (const std::string& s : injections) {
        SCOPED_TRACE(s);
        try {
            // Zero records for each injection shows the text was matched as data, not spliced into
            // the query.
            EXPECT_EQ(products(json::array{s, nullptr, ""}), json::value(0)) << "as the code";
            EXPECT_EQ(products(json::array{"", nullptr, s}), json::value(0)) << "as the name";
        } catch (const std::exception& e) {
            ADD_FAILURE() << s << ": " << e.what();
        }
    }
    // The filter itself works: one product starts with "Coca".
    EXPECT_EQ(products(json::array{"", nullptr, "Coca"}), json::value(1));
    EXPECT_EQ(server.count("ESTOQUE"), 7);

    // Owner data of another shape is left alone; elements with no text are refused clearly.
    EXPECT_EQ(products(json::array{1, 2}), json::value(1)); // the last filter stays
    // An array, an object and null each sit where text is expected, and each must be refused.
    for (const auto& bad : {json::value(json::array{json::array{}, nullptr, ""}),
                            json::value(json::array{"", nullptr, json::object{{"a", 1}}}),
                            json::value(json::array{nullptr, nullptr, ""})}) {
        SCOPED_TRACE(json::serialize(bad));
        const auto reply = exchange(
            t,
            R"({"id":1,"method":"TServerMethods1.AS_GetRecords","params":["dspAux",-1,0,"",null,)" +
                json::serialize(bad) + "]}");
        // The empty says matches any message, so only the code -32602 is checked here.
        expectError(reply, -32602, "", json::serialize(bad)); // the terminal's to fix
        expectServing(t);
    }
}

TEST_F(HostileInput, TextTheDatabaseCannotHoldIsRefusedAndNothingIsWritten) {
    const std::int64_t table = server.openTable("Mesa 8");
    auto t = server.terminal();
    const Counts before = counts();
    // The last four bytes are the UTF-8 form of U+1F600, a character outside Windows-1252. U+FFFD
    // in the last case is outside it as well.
    const std::string emoji = "Feliz \xF0\x9F\x98\x80";
    struct Case {
        std::string name;
        std::string method;
        json::array params;
    };
    const std::vector<Case> cases = {
        {"a remark", "Insert_Mt", {1, table, "1", "Coca", 1, emoji, 9, "Ana", "10.0.0.5", 0}},
        {"a waiter", "Insert_Mt", {1, table, "1", "Coca", 1, "", 9, emoji, "10.0.0.5", 0}},
        // The item would be stored; the print request cannot be: neither stays.
        {"an address", "Insert_Mt", {1, table, "1", "Coca", 1, "", 9, "Ana", emoji, 0}},
        {"a customer", "CriaMC", {"1", emoji, "Mesa 9", "9", "Ana"}},
        {"a terminal address", "Ativa_PDA", {7, emoji, 1}},
        {"the replacement character", "CriaMC", {"1", "\xEF\xBF\xBD", "Mesa 9", "9", "Ana"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Returning normally means the server accepted text its database cannot hold; only
            // RemoteCallError counts as a refusal.
            t.call("TServerMethods1." + c.method, c.params);
            ADD_FAILURE() << c.name << " was stored";
        } catch (const client::RemoteCallError& e) {
            EXPECT_EQ(e.code(), -32602); // refused before anything runs
            // The message must name Windows-1252, so the terminal learns which encoding its text
            // failed.
            EXPECT_NE(std::string(e.what()).find("Windows-1252"), std::string::npos) << e.what();
        }
        EXPECT_EQ(counts(), before);
        expectServing(t);
    }
    // Where no database is involved, the same text travels untouched.
    EXPECT_EQ(t.call("TServerMethods1.EchoString", json::array{emoji}),
              json::value(emoji + " - Port: 0"));
}

TEST_F(HostileInput, ALineOver64MiBClosesOnlyItsOwnConnection) {
    // Another terminal keeps calling while the oversized line goes in.
    auto busy = std::async(std::launch::async, [this] {
        auto t = server.terminal();
        int answered = 0;
        for (int i = 0; i < 200; ++i)
            if (t.call("TServerMethods1.ReverseString", json::array{"ab"}) == json::value("ba"))
                ++answered;
        return answered;
    });

    auto big = server.terminal(std::chrono::seconds(120));
    std::string line = R"({"id":1,"method":"TServerMethods1.EchoString","params":[")";
    // 65 × 1024 × 1024 = 68,157,440 letters, which is over 64 MiB (67,108,864 bytes) before the
    // JSON around them is even counted.
    line.append(std::size_t{65} * 1024 * 1024, 'x');
    line += R"("]})";
    big.sendLine(line);
    // Releases the 65 MiB buffer before waiting for the reply.
    line = {};
    const auto reply = big.readLine();
    ASSERT_TRUE(reply);
    const auto parsed = json::parse(*reply);
    expectError(parsed, -32600, "Request too large", "a 65 MiB line");
    // The id is null because the server refused the line without reading its request, so it has no
    // id to echo.
    EXPECT_EQ(parsed.at("id"), json::value());
    // nullopt means the server closed this connection after the error. The streamed message is
    // shown only if the connection was not closed.
    EXPECT_EQ(big.readLine(), std::nullopt) << "the connection stays open";

    // Every one of the busy terminal's 200 calls must have been answered while the oversized line
    // was being handled.
    EXPECT_EQ(busy.get(), 200);
    // A connection opened after the close must be served normally, so the server as a whole kept
    // running.
    auto next = server.terminal();
    expectServing(next);
}

TEST_F(HostileInput, PacketsWithMissingOrStrayMembersGetAClearErrorOrWorkAsIntended) {
    auto t = server.terminal();
    // Params are "dspMesas", -1, 0, "", the parameter list, null. Only the parameter list changes
    // between cases.
    auto getRecords = [](std::string_view paramReader) {
        return R"({"id":1,"method":"TServerMethods1.AS_GetRecords","params":["dspMesas",-1,0,"",)" +
               std::string(paramReader) + ",null]}";
    };
    // Params are "DS_DatItens", the changes packet, -1, null. Only the packet changes between
    // cases.
    auto applyUpdates = [](std::string_view delta) {
        return R"({"id":1,"method":"TServerMethods1.AS_ApplyUpdates","params":["DS_DatItens",)" +
               std::string(delta) + ",-1,null]}";
    };
    const std::string recebido = R"({"name":"RECEBIDO","type":"string","value":"N"})";
    struct Case {
        std::string name;
        std::string line;
        std::string says;
    };
    const std::vector<Case> refused = {
        {"a parameter list that is an object", getRecords(R"({"name":"RECEBIDO"})"),
         "ParamReader must be null or an array"},
        {"a parameter that is a number", getRecords("[1]"),
         "ParamReader entry 0 must be an object"},
        {"a parameter without a name", getRecords(R"([{"type":"string","value":"N"}])"),
         "needs a \"name\""},
        {"a type that is no text", getRecords(R"([{"name":"RECEBIDO","type":7,"value":"N"}])"),
         "\"type\" must be a text"},
        {"a type nobody knows", getRecords(R"([{"name":"RECEBIDO","type":"money","value":"N"}])"),
         "RECEBIDO"},
        {"a direction nobody knows",
         getRecords(R"([{"name":"RECEBIDO","type":"string","direction":"sideways","value":"N"}])"),
         "unknown direction"},
        {"a negative width",
         getRecords(R"([{"name":"RECEBIDO","type":"string","width":-1,"value":"N"}])"),
         "\"width\""},
        {"a value of another type",
         getRecords(R"([{"name":"RECEBIDO","type":"integer","value":"abc"}])"), "RECEBIDO"},
        {"changes that are a list", applyUpdates("[]"), "DeltaStream must be a changes packet"},
        {"changes without fields", applyUpdates(R"({"changes":[]})"),
         "DeltaStream must be a changes packet"},
        {"changes without the list of changes", applyUpdates(R"({"fields":[]})"),
         "DeltaStream must be a changes packet"},
        {"a field without a name", applyUpdates(R"({"fields":[{}],"changes":[]})"),
         "every field needs a \"name\""},
        {"a change without a kind",
         applyUpdates(R"({"fields":[{"name":"CODIGO"}],"changes":[{"new":[1]}]})"), "\"kind\""},
        {"a change of an unknown kind",
         applyUpdates(R"({"fields":[{"name":"CODIGO"}],"changes":[{"kind":"drop","old":[1]}]})"),
         "\"kind\""},
        {"a modify without its old row",
         applyUpdates(R"({"fields":[{"name":"CODIGO"}],"changes":[{"kind":"modify","new":[1]}]})"),
         "needs \"old\""},
        {"a row short of a value",
         applyUpdates(
             R"({"fields":[{"name":"CODIGO"},{"name":"OBS"}],"changes":[{"kind":"insert","new":[1]}]})"),
         "holds 1 values for 2 fields"},
    };
    const Counts before = counts();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Every malformed packet must be refused as invalid params, not failed inside the server.
        expectError(exchange(t, c.line), -32602, c.says, c.name); // the terminal's to fix
        EXPECT_EQ(counts(), before);
        expectServing(t);
    }
    // Malformed packets must not add complaints to the server window; they are the sending
    // terminal's problem.
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});

    // Members the packets do not define are ignored: the call works as without them.
    const auto withStray = exchange(
        t, getRecords(
               R"([{"name":"RECEBIDO","type":"string","value":"N","note":"x"},)"
               R"({"name":"MESA_CARTAO","type":"string","value":"10","width":150,"extra":[1]}])"));
    // as_object throws if the reply is not an object, so a non-object answer also fails here.
    ASSERT_TRUE(withStray.as_object().contains("result")) << json::serialize(withStray);
    EXPECT_EQ(withStray.at("result").at("RecsOut"), json::value(1));
    // An empty packet with a stray "comment" member must apply nothing and report zero errors.
    const auto emptyChanges =
        exchange(t, applyUpdates(R"({"fields":[],"changes":[],"comment":"nothing to do"})"));
    ASSERT_TRUE(emptyChanges.as_object().contains("result")) << json::serialize(emptyChanges);
    EXPECT_EQ(emptyChanges.at("result").at("ErrorCount"), json::value(0));
}

} // namespace
} // namespace zelta::reliability
