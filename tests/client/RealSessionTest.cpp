// zelta-term against the real session class on a fresh embedded database, as an operator or
// integrator uses it.

#include "RunTerm.h"

#include "server/ServerContainer.h"
#include "session/ServerClass.h"
#include "session/ServerMethods.h"
#include "tests/support/LiveSession.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelta::client::test {
namespace {

// Each test gets a fresh embedded database with the small seed, a live session over it, and a
// container serving the real session class; zelta-term then runs as a child process against that
// container.
class RealSessionTest : public ::testing::Test {
protected:
    RealSessionTest()
        : db(zelta::test::TestDatabase::embedded(zelta::test::Seed::Small)), live(db) {
        // Port 0 lets the system pick a free port, which run() later reads back. The container
        // does not start itself: start() is called only once `container` holds the object, because
        // the session factory reads container.get().
        server::ContainerOptions options;
        options.port = 0;
        options.autoStart = false;
        container = std::make_unique<server::ServerContainer>(
            [this] {
                // The container itself: the pointer is null while its destructor ends the sessions.
                return session::serverMethodsClass(
                    live.environment([server = container.get()] { return server->port(); }));
            },
            options);
        container->start();
    }
    // Resetting first ends the container and its sessions while `live` and `db`, which those
    // sessions use, still exist.
    ~RealSessionTest() override { container.reset(); }

    TermResult run(std::vector<std::string> args) {
        // Host and port go in front, so each case lists only the command and its own arguments.
        args.insert(args.begin(),
                    {"--host", "127.0.0.1", "--port", std::to_string(container->listeningPort())});
        return runTerm(args);
    }

    zelta::test::TestDatabase db;
    zelta::test::LiveSession live;
    std::unique_ptr<server::ServerContainer> container;
};

TEST_F(RealSessionTest, CallsTheSessionsMethods) {
    TermResult r = run({"call", "TServerMethods1.EchoString", "abc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // EchoString of the real class adds " - Port: " and the port its environment reports, which
    // the fixture's lambda takes from container->port().
    EXPECT_EQ(r.out, "abc - Port: " + std::to_string(container->port()) + "\n");

    // 70000 is past a Word's 65535, so zelta-term refuses it before sending and exits 2. The count
    // of 0 rows for NR 8 shows that nothing reached the table.
    r = run({"call", "TServerMethods1.Ativa_PDA", "8", "10.0.0.9", "70000"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Argument xAcao needs a Word"), std::string::npos) << r.err;
    EXPECT_EQ(db.scalar("select count(*) from PDA_ATIVO where NR = 8"),
              firebird::Value{std::int64_t{0}});
}

TEST_F(RealSessionTest, RecordsOfRealProviders) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> shown; // texts the output holds
    };
    // Exit 0 cases check that the texts appear in the table output. The exit 2 case is a parameter
    // that zelta-term itself refuses, so it checks no output.
    const Case cases[] = {
        {{"records", "dsEstoque", "--param", "NM=%caipi%"}, 0, {"Caipirinha de Limão", "(1 row)"}},
        {{"records", "dsEstoque", "--param", "NM=%", "--columns", "NOME,PRECO_VENDA"},
         0,
         {"NOME                | PRECO_VENDA\n", "Caipirinha de Limão |       18.00\n"}},
        // Both parameters, given out of order: sent in declared order.
        {{"records", "dspFuncionarios", "--param", "COD_FUNC=101", "--param", "SENHA=1234"},
         0,
         {"Maria da Silva", "(1 row)"}},
        // Only SENHA: COD_FUNC keeps its declared value 0, so nobody matches.
        {{"records", "dspFuncionarios", "--param", "SENHA=1234"}, 0, {"NOME", "(0 rows)"}},
        {{"records", "dspObservacoes", "--count", "2"}, 0, {"(2 rows)"}},
        {{"records", "dspFuncionarios", "--param", "COD_FUNC=x"}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        TermResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& text : c.shown)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }

    // An unknown provider is the server's error: exit 1, with the code, message and data written
    // to standard error.
    TermResult r = run({"records", "xyz"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -32000: Provider not exported: xyz\ndata: {\"provider\":\"xyz\"}\n");
}

} // namespace
} // namespace zelta::client::test
