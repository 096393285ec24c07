// The session class served by a real server container over TCP, as terminals reach it.

#include "client/Errors.h"
#include "client/RpcConnection.h"
#include "server/ServerContainer.h"
#include "session/DatabaseTurns.h"
#include "session/ServerClass.h"
#include "tests/session/SessionFixture.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using firebird::Value;

class EndToEnd : public testing::Test {
protected:
    // Every session shares the fixture's `turns` through its environment, so a test that takes a
    // turn itself holds back the database calls of every terminal. The limits default to
    // `defaultLimits()`; `EndToEndOneTurn` passes a single turn that is never set aside.
    explicit EndToEnd(
        session::DatabaseTurns::Limits limits = session::DatabaseTurns::defaultLimits())
        : turns(std::make_shared<session::DatabaseTurns>(limits)) {
        // Port 0 leaves the choice of a free port to the system; terminals learn the real one from
        // `listeningPort()`.
        server::ContainerOptions options;
        options.port = 0;
        // Starting is deferred to the end of the constructor, so `container` already holds the
        // object when the factory reads `container.get()` for a new session.
        options.autoStart = false;
        container = std::make_unique<server::ServerContainer>(
            [this] {
                // The container itself: the pointer is null while its destructor ends the
                // sessions.
                auto env =
                    session.environment([server = container.get()] { return server->port(); });
                // The same `shared_ptr` goes into each session's environment, so all sessions
                // count against one limit.
                env.databaseTurns = turns;
                return session::serverMethodsClass(std::move(env));
            },
            options);
        container->start();
    }

    // Each call opens a new connection on loopback, and so a new session on the server.
    client::RpcConnection terminal() {
        return client::RpcConnection("127.0.0.1", container->listeningPort());
    }

    // Members are built in declaration order and destroyed in reverse, so the container is
    // destroyed first, while `turns` and `session` still exist for the sessions it ends.
    TestSession session;
    std::shared_ptr<session::DatabaseTurns> turns;
    std::unique_ptr<server::ServerContainer> container;
};

// One turn at the database, never set aside: a test that holds it keeps every call that needs
// the database waiting.
class EndToEndOneTurn : public EndToEnd {
protected:
    EndToEndOneTurn() : EndToEnd({1, std::chrono::hours(1)}) {}
};

TEST_F(EndToEnd, ATerminalOpensATableAddsAnItemAndBindsItself) {
    auto t = terminal();
    EXPECT_EQ(t.call("TServerMethods1.Ativa_PDA", json::array{7, "10.0.0.5", 1}), json::value());
    // The cash register arrives as text with a leading space; the check below expects 3 in
    // COD_CAIXA, so " 3" is taken as 3.
    EXPECT_EQ(t.call("TServerMethods1.CriaMC", json::array{" 3", "O'Brien", "Mesa 12", "9", "Ana"}),
              json::value());
    // The table's code is assigned on insert, so the test reads it back by its label before
    // passing it to Insert_Mt.
    auto table = std::get<std::int64_t>(
        session.db().scalar("select CODIGO from MESAS_ABERTAS where MESA_CARTAO = 'Mesa 12'"));
    EXPECT_EQ(
        t.call("tservermethods1.insert_mt", // names match without regard to case
               json::array{101, table, "22", "COCA COLA", 2, "sem gelo", 9, "Ana", "10.0.0.5", 0}),
        json::value());

    auto& db = session.db();
    EXPECT_EQ(db.query("select NR, IP from PDA_ATIVO"),
              (std::vector<test::Row>{{std::int64_t{7}, "10.0.0.5"}}));
    EXPECT_EQ(db.query("select COD_CAIXA, NOME_CLIENTE, COD_ATENDENTE from MESAS_ABERTAS"),
              (std::vector<test::Row>{{std::int64_t{3}, "O'Brien", std::int64_t{9}}}));
    // The quantity of 2 comes back as a decimal with three places: 2000 at scale 3 is 2.000.
    EXPECT_EQ(db.query("select COD_ORIGEM, COD_MESAS_ABERTAS, QUANTIDADE, OBS from MESAS_ITENS"),
              (std::vector<test::Row>{
                  {std::int64_t{101}, table, firebird::Decimal{2000, 3}, "sem gelo"}}));
    EXPECT_EQ(db.query("select ID, BEM, STATUS, IP from PDA_PRINT"),
              (std::vector<test::Row>{{table, "M", "A", "10.0.0.5"}}));
    // The window gets one event, the caption with the database path, and nothing else for the
    // whole session.
    EXPECT_EQ(session.window.events(),
              std::vector<std::string>{"caption: ZeltaMobileServer -> " + session.databasePath()});
}

TEST_F(EndToEnd, ADatabaseErrorReachesTheTerminalAndTheSessionGoesOn) {
    auto t = terminal();
    // Table 4242 was never opened, so the insert fails in the database, and the text that reaches
    // the terminal names the code.
    try {
        t.call("TServerMethods1.Insert_Mt",
               json::array{1, 4242, "22", "COCA COLA", 1, "", 9, "Ana", "10.0.0.5", 0});
        FAIL() << "added an item to a table that is not open";
    } catch (const client::RemoteCallError& e) {
        EXPECT_NE(std::string(e.what()).find("4242"), std::string::npos) << e.what();
    }
    try {
        // "1.2.3" gets past the check made before the database and fails there as a conversion
        // error, and the error's data carries the SQL state.
        t.call("TServerMethods1.CriaMC", json::array{"1.2.3", "a", "Mesa 1", "1", "b"});
        FAIL() << "took 1.2.3 for a cash register";
    } catch (const client::RemoteCallError& e) {
        EXPECT_NE(std::string(e.what()).find("conversion error"), std::string::npos) << e.what();
        EXPECT_TRUE(e.data().as_object().contains("sqlState")) << json::serialize(e.data());
    }
    // What cannot be a number at all is refused before the database, naming the argument.
    try {
        t.call("TServerMethods1.CriaMC", json::array{"x", "a", "Mesa 1", "1", "b"});
        FAIL() << "took x for a cash register";
    } catch (const client::RemoteCallError& e) {
        // -32602 is the JSON-RPC code for invalid params.
        EXPECT_EQ(e.code(), -32602) << e.what();
        EXPECT_EQ(e.data().at("argument"), "vCaixa") << json::serialize(e.data());
    }
    // The same connection still works after three refusals, and the failed CriaMC calls left no
    // open table.
    EXPECT_EQ(t.call("TServerMethods1.Ativa_PDA", json::array{1, "10.0.0.1", 1}), json::value());
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_ATIVO"), Value(std::int64_t{1}));
    EXPECT_EQ(session.db().scalar("select count(*) from MESAS_ABERTAS"), Value(std::int64_t{0}));
    // One session, one connect: the step ran once across the errors.
    EXPECT_EQ(session.window.events().size(), 1u);
}

TEST_F(EndToEnd, EchoReportsThePortTheWindowLastWroteAndReverseKeepsCharactersWhole) {
    auto t = terminal();
    // The window has written no port yet, so the echo reports 0.
    EXPECT_EQ(t.call("TServerMethods1.EchoString", json::array{"abc"}),
              json::value("abc - Port: 0"));
    container->setPort(65747); // written while listening: reported whole at once
    EXPECT_EQ(t.call("TServerMethods1.EchoString", json::array{"abc"}),
              json::value("abc - Port: 65747"));
    // The result is reversed by code point: the four-byte emoji and the two-byte "ç" keep their
    // bytes in order.
    EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"x😀ç"}), json::value("ç😀x"));
    EXPECT_EQ(session.userAttachments(), 0); // text methods never attach
}

// Requests sent together: the text methods answer at once, and their replies never wait for a
// call after them that waits for the database.
TEST_F(EndToEndOneTurn, AnEchoIsAnsweredWhileTheCallAfterItWaitsForTheDatabase) {
    auto t = terminal();
    // Held here, the single turn makes Ativa_PDA wait.
    std::optional<session::DatabaseTurns::Turn> held{turns->take()};
    t.sendLine(
        R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":["a"]})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"TServerMethods1.Ativa_PDA","params":[7,"10.0.0.5",1]})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"TServerMethods1.ReverseString","params":["ab"]})");
    // This reply is read while the turn is still held, so the echo did not wait for the database.
    EXPECT_EQ(t.readLine(), R"({"jsonrpc":"2.0","id":1,"result":"a - Port: 0"})");
    // Letting the turn go lets Ativa_PDA run; its reply, then the reply for id 3, arrive in
    // request order.
    held.reset();
    EXPECT_EQ(t.readLine(), R"({"jsonrpc":"2.0","id":2,"result":null})");
    EXPECT_EQ(t.readLine(), R"({"jsonrpc":"2.0","id":3,"result":"ba"})");
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_ATIVO"), Value(std::int64_t{1}));
}

TEST_F(EndToEnd, TheRemoteBeforeConnectStepReturnsNothingAndNeverShowsThePassword) {
    auto t = terminal();
    // The settings now hold a password, so the events checked below would show it if the step
    // wrote it.
    session.settings.set({session.databasePath(), "segredo-do-banco"});
    EXPECT_EQ(t.call("TServerMethods1.Con1BeforeConnect", json::array{nullptr}), json::value());
    for (const auto& event : session.window.events())
        EXPECT_EQ(event.find("segredo"), std::string::npos) << event;
    // The step returns without opening an attachment of its own.
    EXPECT_EQ(session.userAttachments(), 0);
}

TEST_F(EndToEnd, EachTerminalHasItsOwnAttachmentUntilItsSessionEnds) {
    {
        auto a = terminal();
        auto b = terminal();
        a.call("TServerMethods1.Ativa_PDA", json::array{1, "10.0.0.1", 1});
        b.call("TServerMethods1.Ativa_PDA", json::array{2, "10.0.0.2", 1});
        // Two terminals, two sessions, two attachments at once.
        EXPECT_EQ(session.userAttachments(), 2);
    }
    // Closing both connections at the end of the block is not enough for this check; it runs only
    // after stop().
    container->stop(); // returns once every session has ended
    EXPECT_EQ(session.userAttachments(), 0);
}

} // namespace
} // namespace zelta::tests

namespace zelta::tests {
namespace {

TEST_F(EndToEnd, AnUpdateHandlerIsNotARemoteMethod) {
    auto t = terminal();
    try {
        t.call("TServerMethods1.dspMesasIBeforeUpdateRecord", json::array{nullptr});
        FAIL() << "an update handler was callable";
    } catch (const client::RemoteCallError& e) {
        // -32601 is the JSON-RPC code for a method not found.
        EXPECT_EQ(e.code(), -32601);
        EXPECT_STREQ(e.what(), "TServerMethods1.dspMesasIBeforeUpdateRecord method not found in "
                               "the server method list");
    }
}

// The waiter's retry after a lost reply: the first connection sends the item and goes away
// without reading; the retry with the same key on a new connection gets the first call's reply
// and adds nothing.
TEST_F(EndToEnd, ARetryWithTheSameKeyAfterALostReplyAddsTheItemOnce) {
    auto opener = terminal();
    // Empty cash register and customer name are accepted; this table is the only one open, so the
    // next query needs no filter.
    opener.call("TServerMethods1.CriaMC", json::array{"", "", "Mesa 3", "9", "Ana"});
    auto table = std::get<std::int64_t>(session.db().scalar("select CODIGO from MESAS_ABERTAS"));
    const json::array item{7, table, "22", "COCA COLA", 1, "", 9, "Ana", "10.0.0.5", 0};
    {
        auto lost = terminal();
        json::object request{{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"method", "TServerMethods1.Insert_Mt"},
                             {"params", item},
                             {"idempotencyKey", "item-7-of-mesa-3"}};
        // Only the request is sent: no reply is read before the block closes the connection.
        lost.sendLine(json::serialize(request));
    } // closed right after sending: the reply is lost
    auto retry = terminal();
    // The third argument sends the same idempotency key; the reply matches the one the first call
    // would have had.
    EXPECT_EQ(retry.call("TServerMethods1.Insert_Mt", item, "item-7-of-mesa-3"), json::value());
    EXPECT_EQ(session.db().scalar("select count(*) from MESAS_ITENS"), Value(std::int64_t{1}));
    // One print row as well, so the retry did not run the insert's side effects a second time.
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_PRINT"), Value(std::int64_t{1}));

    // The same key with another quantity is refused and writes nothing.
    json::array more = item;
    // Index 4 is the quantity; every other argument stays the same.
    more[4] = 2;
    try {
        retry.call("TServerMethods1.Insert_Mt", more, "item-7-of-mesa-3");
        FAIL() << "a reused key ran with other arguments";
    } catch (const client::RemoteCallError& e) {
        EXPECT_STREQ(e.what(), "Idempotency key reused with different arguments");
    }
    // The refused call added no item.
    EXPECT_EQ(session.db().scalar("select count(*) from MESAS_ITENS"), Value(std::int64_t{1}));
}

TEST_F(EndToEnd, ARefusedValueKeepsNothingUnderItsKeySoTheCorrectedCallRuns) {
    auto t = terminal();
    t.call("TServerMethods1.CriaMC", json::array{"", "", "Mesa 4", "9", "Ana"});
    auto table = std::get<std::int64_t>(session.db().scalar("select CODIGO from MESAS_ABERTAS"));
    // The remark holds "→" and an emoji, neither of which is in Windows-1252.
    json::array item{1,     table,      "22", "COCA COLA", 1, "Sem gelo → com limão 😀", 9,
                     "Ana", "10.0.0.5", 0};
    try {
        t.call("TServerMethods1.Insert_Mt", item, "item-1-of-mesa-4");
        FAIL() << "a remark the code page cannot hold was stored";
    } catch (const client::RemoteCallError& e) {
        EXPECT_EQ(e.code(), -32602);
        // Each character outside the code page is named with its code point, in the order it
        // appears.
        EXPECT_STREQ(e.what(), "Invalid params: vObs holds only the characters of Windows-1252, "
                               "the database's character set; got \"→\" (U+2192) and \"😀\" "
                               "(U+1F600)");
    }
    // Index 5 is the remark; "ç" and "ã" are in Windows-1252.
    item[5] = "Sem gelo, com limão";
    // The refused call stored nothing under the key, so this call with other arguments runs
    // instead of being refused as a reuse.
    EXPECT_EQ(t.call("TServerMethods1.Insert_Mt", item, "item-1-of-mesa-4"), json::value());
    // The same key with the same arguments returns the stored reply and writes nothing more.
    EXPECT_EQ(t.call("TServerMethods1.Insert_Mt", item, "item-1-of-mesa-4"), json::value());
    EXPECT_EQ(session.db().query("select OBS from MESAS_ITENS"),
              (std::vector<test::Row>{{Value("Sem gelo, com limão")}}));
}

// What a program reads in error.data, for each kind of refusal, on the real server.
TEST_F(EndToEnd, EveryRefusalCarriesWhatAProgramNeedsToReact) {
    auto t = terminal();
    t.call("TServerMethods1.CriaMC", json::array{"", "", "Mesa 5", "9", "Ana"});
    auto table = std::get<std::int64_t>(session.db().scalar("select CODIGO from MESAS_ABERTAS"));
    // Builds an Insert_Mt argument list for the open table, changing only the remark and, when
    // given, the description.
    const auto item = [&](json::value obs, json::value description = "COCA COLA") {
        return json::array{1, table, "22", description, 1, obs, 9, "Ana", "10.0.0.5", 0};
    };
    // Each case holds the request's arguments, an optional idempotency key (null for none), and
    // the code, message and data the error must carry.
    const struct {
        const char* name;
        json::value params;
        const char* key;
        int code;
        const char* message;
        json::value data;
    } cases[] = {
        {"an argument of the wrong type",
         json::array{1, table, "22", "x", "one", "", 9, "Ana", "10.0.0.5", 0}, nullptr, -32602,
         "Invalid params: argument vQuantidade needs a Double (number), got a string",
         json::object{
             {"argument", "vQuantidade"}, {"limit", "a Double (number)"}, {"got", "a string"}}},
        {"a text past its column", item("", json::string(std::string(60, 'x'))), nullptr, -32602,
         "Invalid params: vDescricao holds at most 50 characters; got 60",
         json::object{
             {"argument", "vDescricao"}, {"limit", "at most 50 characters"}, {"got", "60"}}},
        {"characters the code page has not", item("a → b"), nullptr, -32602,
         "Invalid params: vObs holds only the characters of Windows-1252, the database's "
         "character set; got \"→\" (U+2192)",
         json::object{
             {"argument", "vObs"},
             {"limit", "only the characters of Windows-1252, the database's character set"},
             {"got", "\"→\" (U+2192)"}}},
        {"a table that is not open",
         json::array{1, 4242, "22", "COCA COLA", 1, "", 9, "Ana", "10.0.0.5", 0}, nullptr, -32000,
         "Mesa ou cartão 4242 não encontrado.",
         json::object{{"sqlState", "HY000"},
                      {"gdsCode", 335544517},
                      {"exception", "E_MESA_INEXISTENTE"},
                      {"text", "Mesa ou cartão 4242 não encontrado."}}},
        {"a key first used with other arguments", item("Sem gelo"), "key-of-mesa-5", -32000,
         "Idempotency key reused with different arguments",
         json::object{{"arguments", json::array{"vObs"}}}},
    };
    // This stores the reply under key-of-mesa-5 with an empty remark, so the last case differs in
    // vObs only and its data names just that argument.
    EXPECT_EQ(t.call("TServerMethods1.Insert_Mt", item(""), "key-of-mesa-5"), json::value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is built by hand, so the test can read the whole error object rather than
        // the message the client throws.
        json::object request{{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"method", "TServerMethods1.Insert_Mt"},
                             {"params", c.params}};
        // Only the last case sends a key.
        if (c.key)
            request["idempotencyKey"] = c.key;
        t.sendLine(json::serialize(request));
        const auto line = t.readLine();
        // With no reply line, the checks below could not parse anything, so the case stops here.
        ASSERT_TRUE(line);
        const auto error = json::parse(*line).at("error").as_object();
        EXPECT_EQ(error.at("code"), c.code);
        EXPECT_EQ(error.at("message"), json::string(c.message));
        auto data = error.at("data").as_object();
        data.erase("database"); // the database's whole text, with where it was raised
        EXPECT_EQ(data, c.data.as_object());
    }
    // Every case was refused, so the only item is the one added under the key before the loop.
    EXPECT_EQ(session.db().scalar("select count(*) from MESAS_ITENS"), Value(std::int64_t{1}));
}

} // namespace
} // namespace zelta::tests
