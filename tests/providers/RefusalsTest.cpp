// Calls that no provider may carry out: records from the procedure or the ad-hoc statement,
// re-running the last remote method's statement, anything but a data request on dspMethods,
// an execute while a partial fetch is open. Nothing of it reaches the database.

#include "tests/providers/ProviderFixture.h"

#include <gmock/gmock.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class Refusals : public ProviderTest {
protected:
    std::int64_t items() const { return count("SELECT COUNT(*) FROM MESAS_ITENS"); }
    std::int64_t prints() const { return count("SELECT COUNT(*) FROM PDA_PRINT"); }
    std::int64_t bindings() const { return count("SELECT COUNT(*) FROM PDA_ATIVO"); }

    // The 18 parameters of INSERT_MT as the provider declares them, with an item for open
    // table 1; IUNIDADE (never set by Insert_Mt) carries "CP2".
    json::array itemParameters() {
        auto params = call("AS_GetParams", {"ds", nullptr}).as_array();
        const std::pair<const char*, json::value> values[] = {
            {"ICODIGO", 50},          {"ICOD_MESAS_ABERTAS", 1},
            {"ICOD_PRODUTO", "7"},    {"IDESCRICAO", "Caipirinha de Limão"},
            {"IUNIDADE", "CP2"},      {"IQUANTIDADE", "2"},
            {"IOBS", "pouco açúcar"}, {"ICOD_ATENDENTE", 102},
            {"IATENDENTE", "João"},   {"IOPERADOR", "João"},
            {"IIP", "10.0.0.30"},     {"IMC_ORIGEM", 1},
        };
        for (auto& p : params) {
            for (const auto& [name, value] : values) {
                if (p.at("name").as_string() == name) {
                    p.as_object()["value"] = value;
                }
            }
        }
        return params;
    }
};

// A parameter value its type cannot take: -32602 naming the parameter, before the database
// is asked. A text that reads as the number is taken, as the database would take it. (The
// provider the call named joins the data on the way to the terminal: docs/protocol.md's table.)
TEST_F(Refusals, ParameterValuesTheirTypeCannotTakeNameTheParameter) {
    const auto items = [](json::value value, const char* type = "integer") {
        return json::array{param("COD_MESAS_ABERTAS", type, std::move(value))};
    };
    const auto refusal = [&](const json::value& params) -> std::pair<int, json::value> {
        try {
            call("AS_GetRecords", {"DS_DatItens", -1, nullptr, 0, "", params, nullptr});
        } catch (const server::RemoteError& e) {
            return {e.code(), e.data()};
        }
        return {0, nullptr};
    };
    const auto refused = [](const char* limit, json::value got) {
        return std::make_pair(-32602, json::value(json::object{{"argument", "COD_MESAS_ABERTAS"},
                                                               {"limit", limit},
                                                               {"got", std::move(got)}}));
    };
    const char* integral = "an integral number, or its text";
    struct Case {
        json::value params;
        std::pair<int, json::value> expected;
    };
    const std::vector<Case> cases{
        {items("abc"), refused(integral, "abc")},
        {items("abc", "string"), refused(integral, "abc")}, // typed as text, checked as declared
        {items(json::object{{"abc", 1}}, "string"), refused("a text", "an object")},
        {items(2.5), refused(integral, 2.5)},
        {items(2.5, "float"), refused(integral, 2.5)},
        {items("2.5", "string"), refused(integral, "2.5")},
        {items(true, "boolean"), refused(integral, true)},
        // Taken: what reads as an integral number.
        {items(1), {0, nullptr}},
        {items("1"), {0, nullptr}},
        {items(" 1 ", "string"), {0, nullptr}},
        {items("+1"), {0, nullptr}},
        {items(1.0, "float"), {0, nullptr}},
        {items(nullptr), {0, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json::serialize(c.params));
        EXPECT_EQ(refusal(c.params), c.expected);
    }
    // The list's own shape: -32602 naming ParamReader and the entry.
    EXPECT_EQ(
        refusal(json::array{1}),
        std::make_pair(-32602, json::value(json::object{
                                   {"argument", "ParamReader"},
                                   {"limit", "an object with \"name\", \"type\" and \"value\""},
                                   {"got", "a number"},
                                   {"position", 1}})));
}

TEST_F(Refusals, AdHocStatementBeforeAnyRemoteMethod) {
    EXPECT_EQ(failure("AS_GetRecords", {"dsQexec", -1, nullptr, 1, "", nullptr, nullptr}),
              "Missing query, table name or procedure name");
    EXPECT_EQ(failure("AS_Execute", {"dsQexec", "", nullptr, nullptr}),
              "No SQL statement available");
}

TEST_F(Refusals, AdHocStatementNeverRunsTheLastInsertAgain) {
    module->Ativa_PDA(8, "10.0.0.99", 1);
    ASSERT_EQ(bindings(), 2);
    EXPECT_EQ(failure("AS_GetRecords", {"dsQexec", -1, nullptr, 1, "", nullptr, nullptr}),
              "Cursor not returned from Query");
    EXPECT_THAT(failure("AS_Execute", {"dsQexec", "", nullptr, nullptr}),
                HasSubstr("dsQexec does not run statements"));
    EXPECT_EQ(bindings(), 2);
}

TEST_F(Refusals, RecordsFromTheProcedureAddNoItem) {
    EXPECT_EQ(failure("AS_GetRecords", {"ds", -1, nullptr, 1, "", itemParameters(), nullptr}),
              "Cursor not returned from Query");
    EXPECT_EQ(failure("AS_GetRecords", {"ds", 5, nullptr, 0, "", nullptr, nullptr}),
              "Cursor not returned from Query");
    EXPECT_EQ(items(), 3);
}

TEST_F(Refusals, ExecuteOnTheProcedureAddsAnItemWithoutPrintRequest) {
    execute("ds", itemParameters());
    EXPECT_EQ(items(), 4);
    EXPECT_EQ(prints(), 0);
    EXPECT_EQ(db.scalar("SELECT OBS FROM MESAS_ITENS WHERE COD_ORIGEM = 50"),
              firebird::Value{std::string("pouco açúcar")});
    // The list sent replaced the procedure's: Insert_Mt of this session now binds the client's
    // IUNIDADE where it sets nothing itself.
    module->Insert_Mt(51, 1, "1", "Coca-Cola Lata", 1, "", 101, "Maria", "10.0.0.21", 1);
    EXPECT_EQ(db.scalar("SELECT UNIDADE FROM MESAS_ITENS WHERE COD_ORIGEM = 51"),
              firebird::Value{std::string("CP2")});
    EXPECT_EQ(prints(), 1);
}

TEST_F(Refusals, DataRequestsOnlyOnDspMethods) {
    const std::pair<const char*, server::Arguments> calls[] = {
        {"AS_GetRecords", {"dspMethods", -1, nullptr, 1, "", nullptr, nullptr}},
        {"AS_Execute", {"dspMethods", "", nullptr, nullptr}},
        {"AS_GetParams", {"dspMethods", nullptr}},
        {"AS_ApplyUpdates", {"dspMethods", nullptr, -1, nullptr, nullptr}},
        {"AS_RowRequest", {"dspMethods", nullptr, 0, nullptr}},
    };
    for (const auto& [method, args] : calls) {
        EXPECT_EQ(failure(method, args), "Missing DataSet property") << method;
    }
    EXPECT_EQ(call("AS_DataRequest", {"dspMethods", "OlaMundo"}), "Ola Mundo");
    // Every other provider answers a data request with null.
    EXPECT_TRUE(call("AS_DataRequest", {"dspClasses", "OlaMundo"}).is_null());
    EXPECT_TRUE(call("AS_RowRequest", {"dspClasses", nullptr, 0, nullptr}).is_null());
}

TEST_F(Refusals, ExecuteWhileAPartialFetchIsOpen) {
    ASSERT_EQ(getRecords("DS_DatItens", 1, 0, json::array{param("COD_MESAS_ABERTAS", "integer", 1)})
                  .recsOut,
              1);
    EXPECT_EQ(failure("AS_Execute", {"DS_DatItens", "", nullptr, nullptr}),
              "Cannot perform this operation on an open dataset");
    // Parameters that replace the list close the data set first.
    execute("DS_DatItens", json::array{param("COD_MESAS_ABERTAS", "integer", 2)});
    execute("DS_DatItens");
}

TEST_F(Refusals, DspAuxBeforeAnyFilterSaysWhichOwnerDataItNeeds) {
    EXPECT_THAT(failure("AS_GetRecords", {"dspAux", -1, nullptr, 1, "", nullptr, nullptr}),
                StartsWith("Invalid params: dspAux has no product filter yet: send "
                           "OwnerDataStream as [\"code\", null, \"name prefix\"]"));
    EXPECT_EQ(getRecords("dspAux", -1, 0, nullptr, json::array{"", nullptr, ""}).recsOut, 7);
}

} // namespace
} // namespace zelta::tests
