// Requests for records: parameters kept and replaced, paging, reset, field descriptions with
// key fields and order, decimals, blobs, and what each provider's query delivers.

#include "tests/providers/ProviderFixture.h"

#include "session/providers/JsonAppend.h"

#include <gmock/gmock.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the value at index of every row as text, so mixed columns compare as strings: a string
// stays as it is and anything else is serialized as JSON, so the number 1 becomes "1" and null
// becomes "null".
std::vector<std::string> column(const Records& r, std::size_t index) {
    std::vector<std::string> out;
    for (const auto& row : r.rows()) {
        const auto& v = row.as_array().at(index);
        out.push_back(v.is_string() ? std::string(v.as_string()) : json::serialize(v));
    }
    return out;
}

// Reads the names from the packet's "fields" array in their order, so it suits only packets that
// describe their fields, as first pages requested with options 1 do.
std::vector<std::string> fieldNames(const Records& r) {
    std::vector<std::string> out;
    for (const auto& f : r.packet.at("fields").as_array()) {
        out.emplace_back(f.at("name").as_string());
    }
    return out;
}

// Linear search by exact name where the first match wins; a missing name throws with the name in
// the message, so the failing test reports which field it looked for.
const json::object& field(const Records& r, std::string_view name) {
    for (const auto& f : r.packet.at("fields").as_array()) {
        if (f.at("name").as_string() == name) {
            return f.as_object();
        }
    }
    throw std::runtime_error("no field " + std::string(name));
}

// Twelve remarks: the three of the small seed and nine more.
std::string moreRemarks() {
    // Builds nine INSERT statements, one per line, with CODIGO and COD_OBS both 4 to 12 and texts
    // "Obs 4" to "Obs 12", handed to the fixture after the seed.
    std::string sql;
    // Starting at 4 follows the three remarks of the small seed, so the codes run 1 to 12 without
    // a gap, which the paging tests rely on.
    for (int i = 4; i <= 12; ++i) {
        sql += "INSERT INTO OBSERVACOES (CODIGO, COD_OBS, OBSERVACOES, OPERADOR, DATA_ATUALIZA) "
               "VALUES (" +
               std::to_string(i) + ", " + std::to_string(i) + ", 'Obs " + std::to_string(i) +
               "', 'ADMIN', DATE '2024-03-01');\n";
    }
    return sql;
}

class GetRecords : public ProviderTest {
protected:
    // Every test here starts from the small seed plus the nine extra remarks, twelve in all:
    // exactly two full pages of five and a short page of two.
    GetRecords() : ProviderTest(test::Seed::Small, moreRemarks()) {}
};

// The names come back as one comma-joined string with no spaces, sorted ignoring case:
// "DS_DatItens" sorts before "dsEstoque" because "_" comes before "e".
TEST_F(GetRecords, ProviderNamesAreTheFourteenSortedWithoutRegardToCase) {
    EXPECT_EQ(call("AS_GetProviderNames", server::Arguments{}).as_string(),
              "ds,DS_DatItens,dsEstoque,dspAux,dspClasses,dspConfig,dspFuncionarios,dspMesas,"
              "dspMesasI,dspMethods,dspObservacoes,dspPDA,dspProdutos,dsQexec");
}

TEST_F(GetRecords, ProviderNamesMatchWhateverTheirCaseButNothingElse) {
    // Both spellings reach dspClasses, which the small seed fills with three rows.
    EXPECT_EQ(getRecords("DSPCLASSES").rows().size(), 3u);
    EXPECT_EQ(getRecords("dspclasses").rows().size(), 3u);
    // A trailing space, a prefix, the empty string and unrelated text are each refused, with the
    // name echoed back exactly as sent.
    for (const std::string name : {"dspClasses ", "dspClasse", "", "x"}) {
        EXPECT_EQ(failure("AS_GetParams", {json::string(name), nullptr}),
                  "Provider not exported: " + name);
    }
}

TEST_F(GetRecords, EmployeesNeedTheWholeParameterList) {
    // Declared list: SENHA null, COD_FUNC 0: nobody.
    EXPECT_EQ(getRecords("dspFuncionarios").rows().size(), 0u);
    // Both parameters in the declared order: SENHA first, COD_FUNC second.
    const auto both =
        json::array{param("SENHA", "string", "1234"), param("COD_FUNC", "integer", 101)};
    // Count -1 asks for every row, and options 1 asks for the field descriptions as well.
    auto maria = getRecords("dspFuncionarios", -1, 1, both);
    // Fields come in the order the query declares them, not alphabetically.
    EXPECT_THAT(fieldNames(maria), ElementsAre("NOME", "SENHA", "CODIGO", "COD_FUNC"));
    // Column 0 holds the one employee that matches both values.
    EXPECT_THAT(column(maria, 0), ElementsAre("Maria da Silva"));
    // Kept for the next call of the session, which sends no parameters.
    EXPECT_THAT(column(getRecords("dspFuncionarios"), 0), ElementsAre("Maria da Silva"));
    // A list holding only SENHA would leave the second marker without a value: it is refused
    // and the list stays as it was.
    const auto onlySenha = json::array{param("SENHA", "string", "1234")};
    // The sixth argument of AS_GetRecords is the parameter list and the seventh the owner data;
    // the message names the expected count and the declared names.
    EXPECT_THAT(
        failure("AS_GetRecords", {"dspFuncionarios", -1, nullptr, 1, "", onlySenha, nullptr}),
        HasSubstr("dspFuncionarios takes 2 parameters (SENHA, COD_FUNC)"));
    // AS_GetParams returns the list the session still holds: the two-value list from the earlier
    // call, unchanged by the refused one.
    EXPECT_EQ(call("AS_GetParams", {"dspFuncionarios", nullptr}), json::value(both));
}

TEST_F(GetRecords, DeclaredParametersWithTheirDefaults) {
    // Before any call the declared defaults apply: SENHA null and COD_FUNC 0, which is why the
    // first employee query finds nobody.
    EXPECT_EQ(call("AS_GetParams", {"dspFuncionarios", nullptr}), json::parse(R"([
        {"name":"SENHA","type":"string","direction":"input","value":null},
        {"name":"COD_FUNC","type":"integer","direction":"input","value":0}])"));
    EXPECT_EQ(call("AS_GetParams", {"dspPDA", nullptr}), json::parse(R"([
        {"name":"NR","type":"integer","direction":"input","value":null},
        {"name":"IP","type":"string","width":30,"direction":"input","value":null}])"));
    // Providers that declare no parameters answer null, not an empty array.
    EXPECT_TRUE(call("AS_GetParams", {"dspClasses", nullptr}).is_null());
    EXPECT_TRUE(call("AS_GetParams", {"dsQexec", nullptr}).is_null());
    // The provider "ds" declares eighteen parameters.
    EXPECT_EQ(call("AS_GetParams", {"ds", nullptr}).as_array().size(), 18u);
}

TEST_F(GetRecords, MenuProductsMatchThePatternAsSentInNameOrder) {
    const auto all = json::array{param("NM", "string", "%")};
    // "%" matches every name, so only the rows the query itself excludes are missing.
    auto r = getRecords("dsEstoque", -1, 1, all);
    // Hidden (6), price 0 (4) and without price (5) never appear.
    EXPECT_THAT(column(r, 3), ElementsAre("Caipirinha de Limão", "Coca-Cola Lata",
                                          "Feijoada Completa", "Pão de Queijo"));
    // The description covers all 106 columns of the query, not just the four names checked above.
    EXPECT_EQ(fieldNames(r).size(), 106u);
    // keyFields and order appear here because the database defines them for this query; the
    // KeyFields test shows providers where they are absent.
    EXPECT_EQ(r.packet.at("keyFields"), json::parse(R"(["CODIGO"])"));
    EXPECT_EQ(r.packet.at("order"), json::parse(R"(["NOME"])"));
    // recsOut counts the rows delivered in this packet, four here.
    EXPECT_EQ(r.recsOut, 4);
    // The server adds no wildcards: without "%" only the exact name matches, in any case.
    const auto exact = json::array{param("NM", "string", "coca-cola lata")};
    // An exact name in lower case still finds the row, so the match ignores case.
    EXPECT_THAT(column(getRecords("dsEstoque", -1, 1, exact), 3), ElementsAre("Coca-Cola Lata"));
    const auto prefix = json::array{param("NM", "string", "coca")};
    // "coca" alone matches nothing, showing that the sent pattern is used as is, with no "%"
    // appended.
    EXPECT_EQ(getRecords("dsEstoque", -1, 1, prefix).rows().size(), 0u);
}

TEST_F(GetRecords, FieldDescriptionsFollowTheDeclaration) {
    // The "Feijoada%" pattern narrows the result to one row, so row 0 below is that product.
    auto r = getRecords("dsEstoque", -1, 1, json::array{param("NM", "string", "Feijoada%")});
    // Each description carries only the keys that apply: width only on strings, precision and
    // scale only on decimals, fixed only on the one-character field, and required only where it is
    // set.
    EXPECT_EQ(json::value(field(r, "CODIGO")),
              json::parse(R"({"name":"CODIGO","type":"integer","required":true})"));
    EXPECT_EQ(json::value(field(r, "NOME")),
              json::parse(R"({"name":"NOME","type":"string","width":150,"required":true})"));
    EXPECT_EQ(json::value(field(r, "PRECO_VENDA")),
              json::parse(R"({"name":"PRECO_VENDA","type":"decimal","precision":18,"scale":2})"));
    EXPECT_EQ(json::value(field(r, "EM_FALTA")),
              json::parse(R"({"name":"EM_FALTA","type":"string","width":1,"fixed":true})"));
    EXPECT_EQ(json::value(field(r, "IMG_TOUCH")),
              json::parse(R"({"name":"IMG_TOUCH","type":"blob"})"));
    EXPECT_EQ(json::value(field(r, "ICMS")), json::parse(R"({"name":"ICMS","type":"float"})"));
    EXPECT_EQ(json::value(field(r, "DATA_ATUALIZA")),
              json::parse(R"({"name":"DATA_ATUALIZA","type":"date","required":true})"));
    // Values are read by position; the positions follow the field descriptions' order.
    const auto& row = r.rows().at(0).as_array();
    // Decimals arrive as text with their full scale, keeping the trailing zero of 59.90.
    EXPECT_EQ(row.at(14), "59.90");
    // Dates arrive as text in year-month-day form.
    EXPECT_EQ(row.at(4), "2024-03-01");
    EXPECT_EQ(row.at(76), "S");
    // A blob arrives as base64 text.
    EXPECT_EQ(row.at(103), "iVBORw0KGgoAAAANSUhEUg=="); // the 16 bytes of the seed, base64
    // A numeric value at this position arrives as a JSON number, not as text.
    EXPECT_EQ(row.at(90), 18);
}

TEST_F(GetRecords, KeyFieldsAndOrderOnlyWhereTheDatabaseDefinesThem) {
    // keyFields and order are JSON text to parse; null means the packet must lack the key
    // entirely, not carry an empty array.
    struct Case {
        const char* provider;
        json::value params;
        const char* keyFields; // null: none in the packet
        const char* order;
    } cases[] = {
        {"dspObservacoes", nullptr, R"(["CODIGO"])", R"(["CODIGO"])"},
        {"dspClasses", nullptr, nullptr, nullptr}, // reads no index definitions
        {"dspMesasI", json::array{param("COD_MESAS_ABERTAS", "integer", 1)}, nullptr, nullptr},
        {"dspProdutos", json::array{param("COD_ESTOQUE", "string", "1")}, nullptr, nullptr},
        {"dspPDA", nullptr, nullptr, nullptr}, // PDA_ATIVO has no key
        {"dspConfig", nullptr, R"(["CODIGO"])", R"(["CODIGO"])"},
        {"dspFuncionarios", nullptr, R"(["CODIGO"])", R"(["CODIGO"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        // Options 1 makes the first packet carry "fields", which the next line asserts before the
        // key checks.
        const auto r = getRecords(c.provider, -1, 1, c.params);
        const auto& packet = r.packet.as_object();
        ASSERT_TRUE(packet.contains("fields"));
        if (c.keyFields) {
            EXPECT_EQ(packet.at("keyFields"), json::parse(c.keyFields));
        } else {
            EXPECT_FALSE(packet.contains("keyFields"));
        }
        if (c.order) {
            EXPECT_EQ(packet.at("order"), json::parse(c.order));
        } else {
            EXPECT_FALSE(packet.contains("order"));
        }
    }
}

TEST_F(GetRecords, PagesOfFiveThenAFreshRun) {
    // The first page of five, with options 1, carries the field descriptions.
    auto first = getRecords("dspObservacoes", 5, 1);
    EXPECT_EQ(first.recsOut, 5);
    EXPECT_TRUE(first.packet.as_object().contains("fields"));
    // Options 0 continues the open fetch and sends no descriptions.
    auto second = getRecords("dspObservacoes", 5, 0);
    EXPECT_EQ(second.recsOut, 5);
    EXPECT_FALSE(second.packet.as_object().contains("fields"));
    // Only 12 - 10 = 2 remarks remain, so recsOut 2 is below the count of 5 asked for.
    auto third = getRecords("dspObservacoes", 5, 0);
    EXPECT_EQ(third.recsOut, 2);
    std::vector<std::string> codes;
    // Joining the three pages must give codes 1 to 12 in order, with no row repeated or skipped
    // between pages.
    for (const auto* page : {&first, &second, &third}) {
        for (const auto& code : column(*page, 0)) {
            codes.push_back(code);
        }
    }
    EXPECT_THAT(codes, ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"));
    // The short read closed the query: the next call runs it anew.
    EXPECT_THAT(column(getRecords("dspObservacoes", 5, 0), 0),
                ElementsAre("1", "2", "3", "4", "5"));
    // Options 2 with Count 0 resets the fetch and returns a null packet.
    EXPECT_TRUE(getRecords("dspObservacoes", 0, 2).packet.is_null());
}

TEST_F(GetRecords, CountZeroDescribesTheFieldsAndKeepsThePosition) {
    // Count 0 returns the field descriptions even with options 0, and no rows.
    auto described = getRecords("dspClasses", 0, 0);
    EXPECT_EQ(described.recsOut, 0);
    EXPECT_EQ(fieldNames(described).size(), 3u);
    EXPECT_TRUE(described.rows().empty());
    // A following read of every row still gets all three, so a Count 0 call neither consumes nor
    // closes the fetch.
    EXPECT_EQ(getRecords("dspClasses", -1, 0).recsOut, 3);
}

TEST_F(GetRecords, ResetClosesAndWithCountZeroReturnsNoPacket) {
    // Leaves a partial fetch open, five of twelve rows read.
    getRecords("dspObservacoes", 5, 0);
    // The reset closes that fetch; with Count 0 there is no packet and recsOut is 0.
    auto reset = getRecords("dspObservacoes", 0, 2);
    EXPECT_TRUE(reset.packet.is_null());
    EXPECT_EQ(reset.recsOut, 0);
    // A reset with Count 0 looks at no statement text either.
    EXPECT_TRUE(getRecords("dspObservacoes", 0, 2, nullptr, nullptr, "select 1").packet.is_null());
    // After the reset the next read starts again at row 1.
    EXPECT_THAT(column(getRecords("dspObservacoes", 2, 0), 0), ElementsAre("1", "2"));
    // Reset with records: starts from the first row again.
    EXPECT_THAT(column(getRecords("dspObservacoes", 2, 2), 0), ElementsAre("1", "2"));
}

TEST_F(GetRecords, ParametersThatChangeCloseAPartialFetch) {
    // Open table 1 holds three item lines.
    const auto table1 = json::array{param("COD_MESAS_ABERTAS", "integer", 1)};
    // Reads one of the three and leaves the fetch open.
    EXPECT_EQ(getRecords("DS_DatItens", 1, 0, table1).recsOut, 1);
    // The same list again continues; another list starts over.
    EXPECT_EQ(getRecords("DS_DatItens", 5, 0, table1).recsOut, 2);
    const auto table2 = json::array{param("COD_MESAS_ABERTAS", "integer", 2)};
    // A different parameter value closes the partial fetch and runs anew; table 2 has no items, so
    // 0 rows.
    EXPECT_EQ(getRecords("DS_DatItens", 5, 0, table2).recsOut, 0);
}

TEST_F(GetRecords, CommandTextIsRefused) {
    // Any non-empty command text is refused: in the fifth argument of AS_GetRecords and in the
    // second of AS_Execute.
    EXPECT_EQ(failure("AS_GetRecords", {"dspClasses", -1, nullptr, 1, "select * from FUNCIONARIOS",
                                        nullptr, nullptr}),
              "CommandText changes are not allowed");
    EXPECT_EQ(failure("AS_Execute", {"dspClasses", "delete from ESTOQUE", nullptr, nullptr}),
              "CommandText changes are not allowed");
    // ESTOQUE still holds its seven rows, so the refused delete never ran.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ESTOQUE"), 7);
}

TEST_F(GetRecords, BadParameterListsGetClearErrors) {
    struct Case {
        json::value params;
        const char* message;
    } cases[] = {
        {json::parse(R"("x")"), "ParamReader must be null or an array"},
        {json::parse(R"([1])"), "ParamReader entry 0 must be an object"},
        {json::parse(R"([{"type":"string"}])"), "ParamReader entry 0 needs a \"name\""},
        {json::parse(R"([{"name":"NR","type":"integer","value":"sete"}])"),
         "Parameter 'NR' is of type integer and needs an integral number"},
        {json::parse(R"([{"name":"NR","type":"numero","value":7}])"), "unknown type"},
    };
    // Each malformed list is refused with a message naming the fault, matched as a substring of
    // the full error.
    for (const auto& c : cases) {
        EXPECT_THAT(failure("AS_GetRecords", {"dspPDA", -1, nullptr, 1, "", c.params, nullptr}),
                    ::testing::HasSubstr(c.message));
    }
    // The session goes on.
    EXPECT_EQ(getRecords("dspClasses").recsOut, 3);
}

TEST_F(GetRecords, WhatEachQueryDelivers) {
    const auto open =
        json::array{param("RECEBIDO", "string", "N"), param("MESA_CARTAO", "string", "10")};
    // Column 5 of dspMesas holds the table or card number sent as MESA_CARTAO.
    auto mesas = getRecords("dspMesas", -1, 1, open);
    EXPECT_EQ(fieldNames(mesas).size(), 55u);
    EXPECT_THAT(column(mesas, 5), ElementsAre("10"));
    const auto none =
        json::array{param("RECEBIDO", "string", "N"), param("MESA_CARTAO", "string", "99")};
    // No open table has number 99, so no rows.
    EXPECT_EQ(getRecords("dspMesas", -1, 1, none).rows().size(), 0u);

    // Grouped items: the two Coca-Cola lines become one with the quantities summed.
    auto grouped =
        getRecords("dspMesasI", -1, 1, json::array{param("COD_MESAS_ABERTAS", "integer", 1)});
    // Grouping gives this query its own column list, including SERVICO, which the ungrouped
    // DS_DatItens lacks.
    EXPECT_THAT(fieldNames(grouped),
                ElementsAre("COD_PRODUTO", "DESCRICAO", "UNIDADE", "QUANTIDADE", "UNITARIO",
                            "TOTAL", "OBS", "SERVICO"));
    // One row per product: products 1 and 3.
    EXPECT_THAT(column(grouped, 0), ElementsAre("1", "3"));
    // Product 1's lines are summed to 3.000.
    EXPECT_THAT(column(grouped, 3), ElementsAre("3.000", "1.000"));
    EXPECT_THAT(column(grouped, 5), ElementsAre("16.50", "59.90"));

    auto items =
        getRecords("DS_DatItens", -1, 1, json::array{param("COD_MESAS_ABERTAS", "integer", 1)});
    EXPECT_THAT(fieldNames(items), ElementsAre("COD_PRODUTO", "DESCRICAO", "UNIDADE", "QUANTIDADE",
                                               "UNITARIO", "TOTAL", "OBS"));
    // Without grouping each item line stays a row: two lines of product 1 and one of product 3.
    EXPECT_EQ(items.rows().size(), 3u);

    // Without a declared list: what the database describes.
    auto config = getRecords("dspConfig");
    EXPECT_THAT(fieldNames(config),
                ElementsAre("CODIGO", "V_MESA", "CTR_CAD_PORT", "CTR_CAD_PORT_AUTOMATICO",
                            "CT_CARTAO", "CT_COBRAR_CONSUMA", "CT_MESA_INICIAL", "CT_MESA_FINAL",
                            "ID_CAIXA"));
    // The row mixes JSON numbers and one-character texts as the database types them.
    EXPECT_EQ(config.rows().at(0), json::parse(R"([1,"N","S","N","S","N",1,0,2])"));

    auto pda =
        getRecords("dspPDA", -1, 1,
                   json::array{param("NR", "integer", 7), param("IP", "string", "10.0.0.21")});
    // dspPDA returns the two values sent as its parameters, as one row.
    EXPECT_THAT(fieldNames(pda), ElementsAre("NR", "IP"));
    EXPECT_EQ(pda.rows().at(0), json::parse(R"([7,"10.0.0.21"])"));

    auto produto =
        getRecords("dspProdutos", -1, 1, json::array{param("COD_ESTOQUE", "string", "1")});
    // The product code is sent as text; the price arrives as decimal text.
    EXPECT_EQ(produto.rows().at(0), json::parse(R"(["1","Coca-Cola Lata","5.50"])"));
    // Product 6 is hidden from the menu, so this query does not return it.
    EXPECT_EQ(getRecords("dspProdutos", -1, 1, json::array{param("COD_ESTOQUE", "string", "6")})
                  .rows()
                  .size(),
              0u); // hidden from the menu
}

TEST_F(GetRecords, DecimalsKeepTheirExactDigits) {
    // 1234567890123456.78 has eighteen significant digits, more than a double can hold exactly, so
    // the check shows the digits are not passed through a double.
    db.execute("UPDATE ESTOQUE SET PRECO_VENDA = 1234567890123456.78, QTDE_ESTOQUE = -0.125, "
               "DESCONTO = 0.1 WHERE CODIGO = 1");
    // Options 0 here because only the row values are checked, not the descriptions.
    auto r = getRecords("dsEstoque", -1, 0, json::array{param("NM", "string", "Coca%")});
    const auto& row = r.rows().at(0).as_array();
    EXPECT_EQ(row.at(14), "1234567890123456.78");
    EXPECT_EQ(row.at(7), "-0.125");
    // 0.1 stored in a scale-2 column arrives as "0.10".
    EXPECT_EQ(row.at(27), "0.10");
}

TEST_F(GetRecords, AHundredKilobytePictureArrivesWhole) {
    // 100 KiB of bytes, including zeros.
    std::string picture(100 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // Since 131 is odd, every 256 consecutive positions take each byte value once: position 0
        // gives 7 and position 1 gives 138.
        picture[i] = static_cast<char>((i * 131 + 7) % 256);
    }
    // The picture is bound as a byte parameter rather than written into the SQL text.
    db.execute("UPDATE ESTOQUE SET IMG_TOUCH = ? WHERE CODIGO = 3", {firebird::Bytes{picture}});
    for (const char* provider : {"dsEstoque", "dspAux"}) {
        SCOPED_TRACE(provider);
        json::value owner = nullptr;
        json::value params = json::array{param("NM", "string", "Feijoada%")};
        // dspAux takes its filter from owner data shaped [code, ignored, name prefix] instead of a
        // parameter list; code "3" picks the same product.
        if (std::string_view(provider) == "dspAux") {
            owner = json::array{"3", nullptr, ""};
            params = nullptr;
        }
        auto r = getRecords(provider, -1, 1, params, owner);
        const auto names = fieldNames(r);
        // The IMG_TOUCH column sits at a different position in each provider, so its index comes
        // from the field names.
        const auto img = std::find(names.begin(), names.end(), "IMG_TOUCH") - names.begin();
        EXPECT_EQ(json::value(field(r, "IMG_TOUCH")),
                  json::parse(R"({"name":"IMG_TOUCH","type":"blob"})"));
        const auto& row = r.rows().at(0).as_array();
        // Decoding the base64 text must give back every one of the 102400 bytes.
        EXPECT_EQ(session::providers::decodeBase64(row.at(img).as_string()), picture);
    }
}

} // namespace
} // namespace zelta::tests
