// Values longer than the column they are compared with, or numbers past its range, find
// nothing instead of failing; lists that do not fit the provider, and values past what any
// column compares, are refused naming what to fix.

#include "tests/providers/ProviderFixture.h"

#include <gmock/gmock.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;

// Builds the over-long values by plain concatenation. A count of zero gives an empty string, and
// the cases below only ever pass counts of one or more.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Copies the entries into a JSON array, the list form that both ParamReader and the expected
// parameter lists use.
json::value list(std::initializer_list<json::value> entries) {
    return json::array(entries.begin(), entries.end());
}

// A string parameter entry for the list, built with the fixture's param helper under the given
// name.
json::value text(std::string_view name, std::string value) {
    return param(name, "string", json::string(value));
}

json::value integer(std::string_view name, std::int64_t value) {
    return param(name, "integer", value);
}

// One read and the number of rows it must return. `params` goes in the ParamReader slot and
// `ownerData` in the OwnerDataStream slot; either is null when the provider does not take it.
struct Case {
    std::string name;
    std::string provider;
    json::value params;    // ParamReader
    json::value ownerData; // OwnerDataStream
    std::size_t rows;
};

// Each parameter and filter value once with a value that finds its row, then past its column.
std::vector<Case> comparedCases() {
    // SENHA comes before COD_FUNC because the provider checks the order of the list. The refusal
    // test shows the swapped order refused.
    const auto employee = [](std::string senha, std::int64_t code) {
        return list({text("SENHA", std::move(senha)), integer("COD_FUNC", code)});
    };
    const auto table = [](std::string recebido, std::string label) {
        return list({text("RECEBIDO", std::move(recebido)), text("MESA_CARTAO", std::move(label))});
    };
    const auto binding = [](std::int64_t nr, std::string ip) {
        return list({integer("NR", nr), text("IP", std::move(ip))});
    };
    // The dspAux filter as OwnerDataStream takes it: code, a null, then name prefix. An empty text
    // there puts no condition on that part.
    const auto filter = [](std::string code, std::string prefix) {
        return json::value(json::array{json::string(code), nullptr, json::string(prefix)});
    };
    // 3000000000 is above the 32-bit maximum of 2147483647, and its negation is below the minimum
    // of -2147483648. No 32-bit key can equal either, so these cases must find zero rows rather
    // than fail.
    const std::int64_t past32Bits = 3000000000;
    return {
        {"the right password", "dspFuncionarios", employee("1234", 101), nullptr, 1},
        {"a password of 11 characters (column of 10)", "dspFuncionarios",
         employee("1234567890X", 101), nullptr, 0},
        {"a password that begins like the right one", "dspFuncionarios",
         employee("1234" + repeat("x", 30), 101), nullptr, 0},
        {"a password of 8191 characters", "dspFuncionarios", employee(repeat("y", 8191), 101),
         nullptr, 0},
        {"an employee code past 32 bits", "dspFuncionarios", employee("1234", past32Bits), nullptr,
         0},
        {"an open table by its label", "dspMesas", table("N", "10"), nullptr, 1},
        {"a received flag of two characters (column of 1)", "dspMesas", table("NN", "10"), nullptr,
         0},
        {"a label past its 150 characters", "dspMesas", table("N", "10" + repeat(" x", 80)),
         nullptr, 0},
        {"a product by its code", "dspProdutos", list({text("COD_ESTOQUE", "1")}), nullptr, 1},
        {"a product code past its 30 characters", "dspProdutos",
         list({text("COD_ESTOQUE", "1" + repeat("0", 30))}), nullptr, 0},
        {"a name pattern", "dsEstoque", list({text("NM", "%Coca%")}), nullptr, 1},
        {"a pattern longer than the name that still matches it", "dsEstoque",
         list({text("NM", repeat("%", 200) + "Coca%")}), nullptr, 1},
        {"a pattern past the name's 150 characters", "dsEstoque",
         list({text("NM", "Coca" + repeat("x", 200))}), nullptr, 0},
        {"the items of a table", "DS_DatItens", list({integer("COD_MESAS_ABERTAS", 1)}), nullptr,
         3},
        {"a table key past 32 bits", "DS_DatItens",
         list({integer("COD_MESAS_ABERTAS", past32Bits)}), nullptr, 0},
        {"the grouped items of a table", "dspMesasI", list({integer("COD_MESAS_ABERTAS", 1)}),
         nullptr, 2},
        {"a grouped table key below 32 bits", "dspMesasI",
         list({integer("COD_MESAS_ABERTAS", -past32Bits)}), nullptr, 0},
        {"a terminal binding", "dspPDA", binding(7, "10.0.0.21"), nullptr, 1},
        {"an address past 50 characters", "dspPDA", binding(7, "10.0.0.21" + repeat("1", 50)),
         nullptr, 0},
        {"a terminal number past 32 bits", "dspPDA", binding(past32Bits, "10.0.0.21"), nullptr, 0},
        {"a product filter by code", "dspAux", nullptr, filter("1", ""), 1},
        {"a filter code past its 30 characters", "dspAux", nullptr,
         filter("1" + repeat(" ", 10) + repeat("1", 30), ""), 0},
        {"a filter prefix past the name's 150 characters", "dspAux", nullptr,
         filter("", "Coca" + repeat("x", 150)), 0},
        {"a filter prefix longer than the name that still matches it", "dspAux", nullptr,
         filter("", repeat("%", 160) + "Coca"), 1},
    };
}

// Runs each case as AS_GetRecords with count -1, for every row. An exception becomes a failure
// named after the case, so one bad case does not stop the others from being checked.
void expectRows(server::RemoteObject& module, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Slots in order: provider, count, the returned-count slot, 0, an empty text, ParamReader,
        // OwnerDataStream.
        server::Arguments args{json::string(c.provider), -1, nullptr, 0, "", c.params, c.ownerData};
        try {
            const auto packet = invokeMethod(module, "AS_GetRecords", args);
            EXPECT_EQ(packet.at("rows").as_array().size(), c.rows) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

class OverLongValues : public ProviderTest {
protected:
    // The code and message a provider call is refused with.
    std::pair<int, std::string> refusal(std::string_view method, server::Arguments args) {
        // A RemoteError gives its own code. Any other exception is reported as -32000, and a call
        // that succeeds gives {0, "no error"}, so an expectation of -32602 fails and shows what
        // happened instead.
        try {
            call(method, args);
        } catch (const server::RemoteError& e) {
            return {e.code(), e.what()};
        } catch (const std::exception& e) {
            return {-32000, e.what()};
        }
        return {0, "no error"};
    }
};

// The same cases run on the fixture's module. Note the pattern cases: 200 '%' followed by "Coca%"
// is longer than the 150-character name yet still matches, so length alone never decides the
// result.
TEST_F(OverLongValues, CompareAsThemselvesAndFindNothing) {
    expectRows(*module, comparedCases());
}

// The same cases on a server database seeded with Seed::Small. The test is skipped, with the
// reason, when no server is available.
TEST(OverLongValuesOnServer, CompareAsThemselvesAndFindNothing) {
    if (auto reason = test::serverUnavailableReason())
        GTEST_SKIP() << *reason;
    auto db = test::TestDatabase::onServer(test::Seed::Small);
    test::LiveSession live(db);
    expectRows(*live.module(), comparedCases());
}

TEST_F(OverLongValues, RefusalsSayWhatToFixAndChangeNothing) {
    const auto records = [](std::string provider, json::value params,
                            json::value ownerData = nullptr) {
        return server::Arguments{json::string(provider), -1, nullptr, 0, "", params, ownerData};
    };
    const auto execute = [](std::string provider, json::value params) {
        return server::Arguments{json::string(provider), "", params, nullptr};
    };
    // The procedure's own list, with a description one character past IDESCRICAO.
    json::value procedure = call("AS_GetParams", {"ds", nullptr});
    // Entry 4 is the fifth parameter, IDESCRICAO, in the order ds declares (ICODIGO,
    // ICOD_MESAS_ABERTAS, INCUPOM, ICOD_PRODUTO, IDESCRICAO, …). 51 characters is one past its 50.
    procedure.as_array().at(4).as_object()["value"] = repeat("d", 51);

    // Each case pairs a call with the exact message it must be refused with. The count checks a
    // list against the declared parameters, and the lengths check the largest compared text (8191)
    // and a stored column.
    const struct {
        std::string name;
        std::string method;
        server::Arguments args;
        std::string message;
    } cases[] = {
        {"an entry missing", "AS_GetRecords",
         records("dspMesas", list({text("MESA_CARTAO", "10")})),
         "Invalid params: dspMesas takes 2 parameters (RECEBIDO, MESA_CARTAO), in this order; "
         "ParamReader has 1 (MESA_CARTAO): send the whole list as AS_GetParams gives it"},
        {"entries swapped", "AS_GetRecords",
         records("dspFuncionarios", list({integer("COD_FUNC", 101), text("SENHA", "1234")})),
         "Invalid params: dspFuncionarios takes 2 parameters (SENHA, COD_FUNC), in this order; "
         "ParamReader has 2 (COD_FUNC, SENHA): send the whole list as AS_GetParams gives it"},
        {"an entry too many", "AS_GetRecords",
         records("dspProdutos", list({text("COD_ESTOQUE", "1"), text("X", "2")})),
         "Invalid params: dspProdutos takes 1 parameter (COD_ESTOQUE), in this order; "
         "ParamReader has 2 (COD_ESTOQUE, X): send the whole list as AS_GetParams gives it"},
        {"a list for a provider without parameters", "AS_GetRecords",
         records("dspClasses", list({integer("ID", 1)})),
         "Invalid params: dspClasses takes no parameters; ParamReader has 1 (ID): send null"},
        {"an execute with a short list", "AS_Execute", execute("ds", list({integer("ICODIGO", 1)})),
         "Invalid params: ds takes 18 parameters (ICODIGO, ICOD_MESAS_ABERTAS, INCUPOM, "
         "ICOD_PRODUTO, IDESCRICAO, IUNIDADE, IQUANTIDADE, IUNITARIO, ITOTAL, IHORA, ISERVICO, "
         "IOBS, ICOD_ATENDENTE, IATENDENTE, IOPERADOR, IACOMPANHANTE, IIP, IMC_ORIGEM), in this "
         "order; ParamReader has 1 (ICODIGO): send the whole list as AS_GetParams gives it"},
        {"a compared text past any column", "AS_GetRecords",
         records("dsEstoque", list({text("NM", repeat("%", 8192))})),
         "Invalid params: NM holds at most 8191 characters; got 8192"},
        {"a stored text past its column", "AS_Execute", execute("ds", procedure),
         "Invalid params: IDESCRICAO holds at most 50 characters; got 51"},
        {"dspAux before any filter", "AS_GetRecords", records("dspAux", nullptr),
         "Invalid params: dspAux has no product filter yet: send OwnerDataStream as [\"code\", "
         "null, \"name prefix\"], an empty text for no condition ([\"\", null, \"\"] reads every "
         "product)"},
    };
    // The MESAS_ITENS row count is taken before the refused calls, including the refused ds
    // executes, and compared after them, to show those calls inserted nothing there.
    const auto items = count("SELECT COUNT(*) FROM MESAS_ITENS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every refusal must carry code -32602 together with the exact text, so any change to a
        // message breaks this line.
        EXPECT_EQ(refusal(c.method, c.args), std::make_pair(-32602, c.message));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM MESAS_ITENS"), items);
    // The refused lists replaced nothing: the declared ones stand, with their defaults.
    EXPECT_EQ(call("AS_GetParams", {"dspFuncionarios", nullptr}), json::parse(R"([
        {"name":"SENHA","type":"string","direction":"input","value":null},
        {"name":"COD_FUNC","type":"integer","direction":"input","value":0}])"));
    // Names match without regard to case; a filter once set serves later reads.
    EXPECT_EQ(getRecords("dspFuncionarios", -1, 0,
                         list({text("senha", "1234"), integer("Cod_Func", 101)}))
                  .rows()
                  .size(),
              1u);
    // Sets the empty filter, which reads every product. The next read sends no OwnerDataStream and
    // must reuse it, finding the seed's 7 products.
    getRecords("dspAux", -1, 0, nullptr, json::array{"", nullptr, ""});
    EXPECT_EQ(getRecords("dspAux", -1, 0).rows().size(), 7u);
}

} // namespace
} // namespace zelta::tests
