// Accented text from a terminal, as a Portuguese menu is full of it: the product searches ignore
// letter case and accents (é finds É, "pao" finds "Pão"; waiters type without accents on small
// keyboards), finding all that the case-blind search found; the comparisons that are exact keep
// every accent and its case. On the embedded engine and on the Firebird server.

#include "tests/providers/ProviderFixture.h"

#include <algorithm>

namespace zelta::tests {
namespace {

namespace json = boost::json;

// Products on the menu with a price, beside those of the small seed ("Pão de Queijo",
// "Caipirinha de Limão", "Café Expresso" at price 0), and an employee and a table whose
// password and label carry accents.
std::string accentedRows() {
    std::string sql;
    const std::pair<int, const char*> products[] = {
        {8, "Café com Leite"},   {9, "Açaí na Tigela"},       {10, "Feijão Tropeiro"},
        {11, "Crème Brûlée"},    {12, "Porções de Mandioca"}, {13, "Salmão ao Molho de Maçã"},
        {14, "Œufs à la Neige"}, {15, "Descafeinado"},
    };
    for (const auto& [code, name] : products)
        sql += "INSERT INTO ESTOQUE (CODIGO, COD_ESTOQUE, NOME, DATA_ATUALIZA, OPERADOR, "
               "PRODUTO_COMPOSTO, N_EXIBIR_CARDAPIO, PRECO_VENDA, LOCAL_IMPRESSAO, COMPRAR, "
               "PESAVEL, PROCESSADO, AUDITORIA, COBRAR_SERVICO, COBRAR_CONSUMACAO, CG) VALUES (" +
               std::to_string(code) + ", '" + std::to_string(code) + "', '" + name +
               "', DATE '2024-03-01', 'ADMIN', 'N', 'N', 10.00, 'C', 'N', 'N', 'N', 'N', 'S', "
               "'N', 'N');\n";
    sql += "INSERT INTO FUNCIONARIOS (NOME, SENHA, CODIGO, COD_FUNC) "
           "VALUES ('Conceição', 'açúcar', 4, 104);\n"
           "INSERT INTO MESAS_ABERTAS (COD_CAIXA, COD_ATENDENTE, ATENDENTE, MESA_CARTAO, HOMEM, "
           "VIP, COBRAR_CONSUMA, DATA_ABERTURA, HORA_ABERTURA, SUBTOTAL, DESCONTO, SERVICO, "
           "SALDO, TIPO, STATUS, RECEBIDO) VALUES (2, 104, 'Conceição', 'Varanda São João', 'S', "
           "'N', 'N', DATE '2024-03-01', TIME '12:00:00', 0, 0, 0, 0, 'M', 'A', 'N');\n";
    return sql;
}

struct Search {
    const char* pattern;
    std::vector<std::string> names; // in the provider's order, by NOME
};

// Each accented letter of Portuguese lower, upper and mixed, with and without its accent.
const Search searches[] = {
    {"%café%", {"Café com Leite", "Descafeinado"}},
    {"%CAFÉ%", {"Café com Leite", "Descafeinado"}},
    {"%Café%", {"Café com Leite", "Descafeinado"}},
    {"%cAfÉ%", {"Café com Leite", "Descafeinado"}},
    {"%cafe%", {"Café com Leite", "Descafeinado"}},
    {"%CAFE com%", {"Café com Leite"}},
    {"%limao%", {"Caipirinha de Limão"}},
    {"pao%", {"Pão de Queijo"}},
    {"PAO%", {"Pão de Queijo"}},
    {"%acai%", {"Açaí na Tigela"}},
    {"%porcoes%", {"Porções de Mandioca"}},
    {"%creme brulee%", {"Crème Brûlée"}},
    {"%maca", {"Salmão ao Molho de Maçã"}},
    {"%limão%", {"Caipirinha de Limão"}},
    {"%LIMÃO%", {"Caipirinha de Limão"}},
    {"%feijão%", {"Feijão Tropeiro"}},
    {"%FeIjÃo%", {"Feijão Tropeiro"}},
    {"%açaí%", {"Açaí na Tigela"}},
    {"%AÇAÍ%", {"Açaí na Tigela"}},
    {"%porções%", {"Porções de Mandioca"}},
    {"%PORÇÕES%", {"Porções de Mandioca"}},
    {"%maçã%", {"Salmão ao Molho de Maçã"}},
    {"%crème brûlée%", {"Crème Brûlée"}},
    {"%CRÈME BRÛLÉE%", {"Crème Brûlée"}},
    {"œufs%", {"Œufs à la Neige"}},
    {"pão%", {"Pão de Queijo"}},
    {"%ções%", {"Porções de Mandioca"}},
    {"%OEUFS%", {}}, // a ligature is a letter of its own
    {"%ÃO%",
     {"Caipirinha de Limão", "Feijão Tropeiro", "Pão de Queijo", "Salmão ao Molho de Maçã"}},
};

// The menu's names a pattern found with the search that ignored letter case only.
std::vector<std::string> caseBlindNames(const test::TestDatabase& db, const char* pattern) {
    std::vector<std::string> out;
    for (const auto& row :
         db.query("SELECT NOME FROM ESTOQUE WHERE N_EXIBIR_CARDAPIO <> 'S' AND PRECO_VENDA > 0 "
                  "AND upper( NOME ) like upper( cast(? as varchar(8191) character set WIN1252) ) "
                  "ORDER BY NOME",
                  {std::string(pattern)}))
        out.push_back(std::get<std::string>(row[0]));
    return out;
}

std::vector<std::string> names(const json::array& rows, std::size_t column) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.emplace_back(row.as_array().at(column).as_string());
    return out;
}

// The menu's names dsEstoque finds for the pattern, in its order.
std::vector<std::string> found(server::RemoteObject& module, const char* pattern) {
    server::Arguments args{
        "dsEstoque", -1, nullptr, 0, "", json::array{param("NM", "string", json::string(pattern))},
        nullptr};
    const auto packet = invokeMethod(module, "AS_GetRecords", args);
    // The list comes back as sent, not upper-cased.
    EXPECT_EQ(args.at(5).as_array().at(0).at("value"), json::string(pattern));
    return names(packet.at("rows").as_array(), 3); // NOME, fourth of ESTOQUE
}

void expectSearches(server::RemoteObject& module) {
    for (const auto& s : searches) {
        SCOPED_TRACE(s.pattern);
        EXPECT_EQ(found(module, s.pattern), s.names);
    }
}

struct Exact {
    std::string name;
    std::string provider;
    json::value params;
    json::value ownerData;
    std::size_t rows;
};

// Comparisons that are exact: the accented value finds its row, the same letters in another
// case or without the accent do not.
std::vector<Exact> exactCases() {
    const auto employee = [](std::string senha) {
        return json::value(json::array{param("SENHA", "string", json::string(senha)),
                                       param("COD_FUNC", "integer", 104)});
    };
    const auto table = [](std::string label) {
        return json::value(json::array{param("RECEBIDO", "string", "N"),
                                       param("MESA_CARTAO", "string", json::string(label))});
    };
    const auto prefix = [](std::string name) {
        return json::value(json::array{"", nullptr, json::string(name)});
    };
    return {
        {"a password with accents", "dspFuncionarios", employee("açúcar"), nullptr, 1},
        {"the password upper-cased", "dspFuncionarios", employee("AÇÚCAR"), nullptr, 0},
        {"the password without accents", "dspFuncionarios", employee("acucar"), nullptr, 0},
        {"a label with accents", "dspMesas", table("Varanda São João"), nullptr, 1},
        {"the label upper-cased", "dspMesas", table("VARANDA SÃO JOÃO"), nullptr, 0},
        {"the label without accents", "dspMesas", table("Varanda Sao Joao"), nullptr, 0},
        // The product filter's prefix ignores case and accents, as the name search does.
        {"a name prefix with an accent", "dspAux", nullptr, prefix("Pão"), 1},
        {"the prefix in lower case", "dspAux", nullptr, prefix("pão"), 1},
        {"the prefix without its accent", "dspAux", nullptr, prefix("pao"), 1},
        {"an accented capital", "dspAux", nullptr, prefix("Açaí"), 1},
        {"an upper-case prefix without accents", "dspAux", nullptr, prefix("ACAI"), 1},
        {"only the beginning", "dspAux", nullptr, prefix("queijo"), 0},
    };
}

void expectExact(server::RemoteObject& module) {
    for (const auto& c : exactCases()) {
        SCOPED_TRACE(c.name);
        server::Arguments args{json::string(c.provider), -1, nullptr, 0, "", c.params, c.ownerData};
        const auto packet = invokeMethod(module, "AS_GetRecords", args);
        EXPECT_EQ(packet.at("rows").as_array().size(), c.rows);
    }
}

class AccentedText : public ProviderTest {
protected:
    AccentedText() : ProviderTest(test::Seed::Small, accentedRows()) {}
};

TEST_F(AccentedText, NameSearchIgnoresTheCaseOfAccentedLetters) {
    expectSearches(*module);
}

TEST_F(AccentedText, NameSearchFindsAllThatTheCaseBlindSearchFound) {
    std::vector<const char*> patterns{"%", "%a%", "%E%", "%ÇÃ%", "%œ%", "%Œ%", "_a%", "%ß%"};
    for (const auto& s : searches)
        patterns.push_back(s.pattern);
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        const auto now = found(*module, pattern);
        for (const auto& name : caseBlindNames(db, pattern))
            EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name;
    }
}

TEST_F(AccentedText, ExactComparisonsKeepAccentsAndCase) {
    expectExact(*module);
}

TEST(AccentedTextOnServer, NameSearchAndExactComparisons) {
    if (auto reason = test::serverUnavailableReason())
        GTEST_SKIP() << *reason;
    auto db = test::TestDatabase::onServer(test::Seed::Small, accentedRows());
    test::LiveSession live(db);
    auto module = live.module();
    expectSearches(*module);
    expectExact(*module);
}

} // namespace
} // namespace zelta::tests
