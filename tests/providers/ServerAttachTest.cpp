// The providers on a database reached through the Firebird server (host:path with the user's
// password from the settings), as real installations run, rather than the embedded engine.

#include "tests/providers/ProviderFixture.h"

namespace zelta::tests {
namespace {

namespace json = boost::json;

class ProvidersOnServer : public test::ServerDatabaseTest {};

TEST_F(ProvidersOnServer, RecordsFilterAndChanges) {
    auto db = createOnServer(test::Seed::Small);
    test::LiveSession live(db);
    const auto owned = live.module();
    session::TServerMethods1& module = *owned;

    server::Arguments records{
        "dsEstoque", 2, nullptr, 1, "", json::array{param("NM", "string", "%")}, nullptr};
    const auto packet = invokeMethod(module, "AS_GetRecords", records);
    EXPECT_EQ(records[2], 2);
    EXPECT_EQ(packet.at("rows").at(0).at(3), "Caipirinha de Limão");
    EXPECT_EQ(packet.at("keyFields"), json::parse(R"(["CODIGO"])"));

    server::Arguments aux{
        "dspAux", -1, nullptr, 0, "", nullptr, json::array{"", nullptr, "P\xC3\xA3o"}};
    EXPECT_EQ(invokeMethod(module, "AS_GetRecords", aux).at("rows").at(0).at(3), "Pão de Queijo");

    server::Arguments items{
        "DS_DatItens", -1, nullptr, 1, "", json::array{param("COD_MESAS_ABERTAS", "integer", 1)},
        nullptr};
    const auto itemPacket = invokeMethod(module, "AS_GetRecords", items);
    const json::value delta = {
        {"fields", itemPacket.at("fields")},
        {"changes",
         json::array{json::object{{"kind", "insert"}, {"new", itemPacket.at("rows").at(0)}}}}};
    server::Arguments changes{"DS_DatItens", delta, -1, nullptr, nullptr};
    invokeMethod(module, "AS_ApplyUpdates", changes);
    EXPECT_EQ(changes[3], 1);
    EXPECT_EQ(live.window.texts().size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(db.scalar("SELECT COUNT(*) FROM MESAS_ITENS")), 3);
}

} // namespace
} // namespace zelta::tests
