// The provider operations over a real TCP connection to a real server container: the reply
// shapes terminals see, packets written straight into the reply, text intact end to end.

#include "tests/providers/ProviderFixture.h"

#include "client/Errors.h"
#include "client/RpcConnection.h"
#include "server/ServerContainer.h"

#include <gmock/gmock.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;

// Port 0 lets the system pick a free port, which the terminal reads back from listeningPort();
// each session the container makes uses the live fixture's environment.
class EndToEnd : public ProviderTest {
protected:
    EndToEnd() {
        server::ContainerOptions options;
        options.port = 0;
        container = std::make_unique<server::ServerContainer>(
            [this] { return session::serverMethodsClass(live.environment()); }, options);
        terminal = std::make_unique<client::RpcConnection>("127.0.0.1", container->listeningPort());
    }
    // The terminal closes its connection before the container stops, so the server never goes away
    // under an open connection.
    ~EndToEnd() override {
        terminal.reset();
        container.reset();
    }
    // Every method is called under the class prefix "TServerMethods1.".
    json::value call(std::string_view method, json::array params) {
        return terminal->call("TServerMethods1." + std::string(method), std::move(params));
    }
    std::unique_ptr<server::ServerContainer> container;
    std::unique_ptr<client::RpcConnection> terminal;
};

// The first read asks for three rows together with the field list, and the parameters and owner
// data come back as sent. The same provider, named in capitals, then delivers one row, Pão de
// Queijo, and no field list, since its fourth argument is 0.
TEST_F(EndToEnd, ATerminalReadsProductsAndPagesThroughThem) {
    EXPECT_THAT(std::string(call("AS_GetProviderNames", {}).as_string()),
                ::testing::StartsWith("ds,DS_DatItens,dsEstoque,"));

    const auto params = json::array{param("NM", "string", "%")};
    auto reply = call("AS_GetRecords", {"dsEstoque", 3, 1, "", params, json::array{"x", 1}});
    EXPECT_EQ(reply.at("RecsOut"), 3);
    EXPECT_EQ(reply.at("ParamReader"), params);
    EXPECT_EQ(reply.at("OwnerDataStream"), json::parse(R"(["x",1])"));
    const auto& packet = reply.at("result");
    EXPECT_EQ(packet.at("fields").as_array().size(), 106u);
    EXPECT_EQ(packet.at("order"), json::parse(R"(["NOME"])"));
    EXPECT_EQ(packet.at("rows").at(0).at(3), "Caipirinha de Limão");
    EXPECT_EQ(packet.at("rows").at(1).at(14), "5.50");

    reply = call("AS_GetRecords", {"DSESTOQUE", 3, 0, "", nullptr, nullptr});
    EXPECT_EQ(reply.at("RecsOut"), 1);
    EXPECT_FALSE(reply.at("result").as_object().contains("fields"));
    EXPECT_EQ(reply.at("result").at("rows").at(0).at(3), "Pão de Queijo");
}

TEST_F(EndToEnd, RequestKeysHandlersAndErrorsReachTheTerminal) {
    // The reply's UTF-8 bytes must arrive unchanged over the socket; the lower-case key "echo"
    // gives null, so request keys are matched with their case.
    EXPECT_EQ(call("AS_DataRequest", {"dspMethods", "Echo"}), "Ol\xC3\xA1 Echo");
    EXPECT_TRUE(call("AS_DataRequest", {"dspMethods", "echo"}).is_null());
    EXPECT_EQ(call("dspMethodsDataRequest", {nullptr, "OlaMundo"}), "Ola Mundo");

    // The handler returns the owner data it got; the following read, sent without owner data,
    // still delivers Coca-Cola Lata.
    auto reply = call("dspAuxBeforeGetRecords", {nullptr, json::array{"1", nullptr, ""}});
    EXPECT_EQ(reply.at("OwnerData"), json::parse(R"(["1",null,""])"));
    reply = call("AS_GetRecords", {"dspAux", -1, 0, "", nullptr, nullptr});
    EXPECT_EQ(reply.at("result").at("rows").at(0).at(3), "Coca-Cola Lata");

    // Each failing call pairs by index with the message below; each one must arrive as a remote
    // error with code -32000 and the server's text.
    const std::pair<const char*, json::array> failing[] = {
        {"AS_GetRecords", {"ds", -1, 1, "", nullptr, nullptr}},
        {"AS_GetRecords", {"nada", -1, 1, "", nullptr, nullptr}},
        {"AS_Execute", {"dspMethods", "", nullptr, nullptr}},
        {"DSPMESAIIValidate", {nullptr}},
    };
    const char* messages[] = {"Cursor not returned from Query", "Provider not exported: nada",
                              "Missing DataSet property", "Invalid variant operation"};
    for (std::size_t i = 0; i < std::size(failing); ++i) {
        try {
            call(failing[i].first, failing[i].second);
            ADD_FAILURE() << failing[i].first << " did not fail";
        } catch (const client::RemoteCallError& e) {
            EXPECT_EQ(e.code(), -32000);
            EXPECT_STREQ(e.what(), messages[i]);
        }
    }
    // The session goes on after its errors.
    EXPECT_EQ(call("AS_GetRecords", {"dspClasses", -1, 0, "", nullptr, nullptr}).at("RecsOut"), 3);
}

// A modify whose old and new rows are the same row passes the row lookup and is refused as
// read-only; the refusal comes back in the failed-changes packet and in ErrorCount, and the window
// shows exactly one text.
TEST_F(EndToEnd, ChangesComeBackAsFailedChangesWithTheirCount) {
    auto read =
        call("AS_GetRecords", {"dspMesasI", -1, 1, "",
                               json::array{param("COD_MESAS_ABERTAS", "integer", 1)}, nullptr});
    const auto& packet = read.at("result");
    const json::value delta = {
        {"fields", packet.at("fields")},
        {"changes", json::array{json::object{{"kind", "modify"},
                                             {"old", packet.at("rows").at(0)},
                                             {"new", packet.at("rows").at(0)}}}}};
    auto reply = call("AS_ApplyUpdates", {"dspMesasI", delta, -1, nullptr});
    EXPECT_EQ(reply.at("ErrorCount"), 1);
    EXPECT_EQ(reply.at("result").at("errors").at(0).at("message"),
              "Cannot modify a read-only dataset");
    EXPECT_THAT(live.window.texts(), ::testing::ElementsAre("registro atualizado1"));
}

} // namespace
} // namespace zelta::tests
