// The writing remote methods against real databases: the rows they leave (the same as the
// statement texts of the suite's server leave), the lines qExec keeps, and what happens when
// the database refuses.

#include "db/Contract.h"
#include "firebird/Error.h"
#include "server/RemoteClass.h"
#include "tests/session/SessionFixture.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace zelta::tests {
namespace {

using firebird::Decimal;
using firebird::Null;
using firebird::Value;
using Row = std::vector<Value>;
using Lines = std::vector<std::string>;

// The statement texts the suite's server writes for the remote methods, each caller's value
// spliced into the text: a number in decimal, a text between the quotes the line has for it.
// Run on a database of their own, they tell what each method must leave in the session's.
using db::statementText;

// Builds the CriaMC statement as 37 lines: the insert line, seventeen column lines, "values(",
// seventeen value lines and the closing parenthesis. That is the count the first test expects
// qExec to hold. The register goes in unquoted, so " 3" gives a value line reading "        3, ",
// which stores 3, while "x" gives a statement the database refuses.
Lines criaMcText(const std::string& caixa, const std::string& nome, const std::string& mesa,
                 const std::string& codAtendente, const std::string& atendente) {
    // A register that is empty or made only of bytes up to 0x20 counts as blank and becomes 0. The
    // cast to unsigned char keeps bytes above 0x7F, which are negative as plain char, from
    // counting as blank.
    const bool blank = std::all_of(caixa.begin(), caixa.end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    return {
        "insert into MESAS_ABERTAS( ",
        "       COD_CAIXA, ",
        "       NOME_CLIENTE, ",
        "       Homem, ",
        "       Mesa_Cartao, ",
        "       COD_ATENDENTE, ",
        "       ATENDENTE, ",
        "       Vip, ",
        "       Cobrar_Consuma, ",
        "       Data_Abertura, ",
        "       Hora_Abertura, ",
        "       Subtotal, ",
        "       Desconto, ",
        "       Servico, ",
        "       Saldo, ",
        "       Status, ",
        "       Recebido, ",
        "       Tipo) ",
        "values(",
        "       " + (blank ? std::string("0") : caixa) + ", ",
        "       '" + nome + "', ",
        "       'S', ",
        "       '" + mesa + "', ",
        "       '" + codAtendente + "', ",
        "       '" + atendente + "', ",
        "       'N', ",
        "       'N', ",
        "       current_date, ",
        "       current_time, ",
        "       0, ",
        "       0, ",
        "       0, ",
        "       0, ",
        "       'A', ",
        "       'N', ",
        "       'M' ",
        ") ",
    };
}

// A binding is one row of number and address; the number is written in decimal and the address
// goes between quotes.
Lines bindText(std::int32_t nr, const std::string& ip) {
    return {"insert into PDA_ATIVO(NR,IP) ", " values(" + std::to_string(nr) + ",'" + ip + "') "};
}

// A release deletes by number alone, so it removes every row bound under that number, whatever
// their addresses.
Lines releaseText(std::int32_t nr) {
    return {"delete from PDA_ATIVO ", " where NR=" + std::to_string(nr)};
}

// The print request uses the open table's key as its ID, with the fixed BEM 'M' and STATUS 'A'.
Lines printText(std::int64_t table, const std::string& ip) {
    return {"insert into PDA_PRINT(ID, BEM, STATUS, IP) ",
            "       values(" + std::to_string(table) + ",'M','A','" + ip + "') "};
}

// The tests count rows starting from zero, so each relies on its session's tables being empty at
// the start.
class RemoteMethods : public testing::Test {
protected:
    TestSession session;
    // Declared after session, so it is initialised after it and can ask the session for its
    // module.
    std::unique_ptr<session::TServerMethods1> module = session.module();

    // Opens a table and returns its key.
    std::int64_t openTable(const std::string& label) {
        // A blank register stores 0. Each test gives its tables distinct labels, so the lookup by
        // label finds the one row just written.
        module->CriaMC("", "Cliente", label, "1", "Ana");
        return std::get<std::int64_t>(
            session.db().scalar("select CODIGO from MESAS_ABERTAS where MESA_CARTAO = ?", {label}));
    }
    void addItem(std::int64_t table, const std::string& ip = "10.0.0.5",
                 const std::string& obs = "sem gelo") {
        // The same fixed item every time: origin 101, product "22", quantity 2.5, waiter 9 named
        // "Ana" and a last argument of 1.0. The key is narrowed to the 32 bits the method takes.
        module->Insert_Mt(101, static_cast<std::int32_t>(table), "22", "COCA COLA LATA", 2.5, obs,
                          9, "Ana", ip, 1.0);
    }
    std::int64_t count(const std::string& table) {
        // The table name is spliced into the query, so it is only ever one of the tests' own
        // literal names.
        return std::get<std::int64_t>(session.db().scalar("select count(*) from " + table));
    }
};

TEST_F(RemoteMethods, CriaMCWritesTheSeventeenValuesForEachCashRegisterText) {
    struct Case {
        std::string caixa;
        Value stored; // Null: the insert fails
    };
    // Blank texts store 0, and a leading space is still read as a number. "x" and "1.2.3" must
    // both fail, whether the method refuses them first or the database does.
    const std::vector<Case> cases = {
        {"", std::int64_t{0}},   {"   ", std::int64_t{0}},
        {" 3", std::int64_t{3}}, {"7", std::int64_t{7}},
        {"x", Null{}},           {"1.2.3", Null{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("vCaixa \"" + c.caixa + "\"");
        // The register is part of the label, so each case's row is found apart from the rows of
        // earlier cases.
        auto label = "Mesa [" + c.caixa + "]";
        auto before = count("MESAS_ABERTAS");
        if (isNull(c.stored)) {
            try {
                module->CriaMC(c.caixa, "Maria", label, "12", "João");
                ADD_FAILURE() << "the insert went through";
            } catch (const firebird::DatabaseError& e) {
                EXPECT_NE(std::string(e.what()).find("conversion error"), std::string::npos)
                    << e.what();
            } catch (const server::RemoteError& e) {
                // What cannot be a number is refused before the database sees it.
                EXPECT_EQ(e.data().at("argument"), "vCaixa") << e.what();
            }
            // A refused call adds no row.
            EXPECT_EQ(count("MESAS_ABERTAS"), before);
        } else {
            module->CriaMC(c.caixa, "Maria", label, "12", "João");
            // The dates are compared inside the database, and the opening time is only checked for
            // presence, because neither can be fixed in advance. CUPOM_DIARIO and VALOR_CONSUMA
            // are not in the insert, so they stay null.
            auto rows = session.db().query(
                "select COD_CAIXA, NOME_CLIENTE, HOMEM, MESA_CARTAO, COD_ATENDENTE, ATENDENTE, "
                "VIP, COBRAR_CONSUMA, DATA_ABERTURA = current_date, "
                "HORA_ABERTURA is not null, SUBTOTAL, DESCONTO, SERVICO, SALDO, STATUS, "
                "RECEBIDO, TIPO, CUPOM_DIARIO, VALOR_CONSUMA "
                "from MESAS_ABERTAS where MESA_CARTAO = ?",
                {label});
            // Decimal{0, 2} is zero at scale 2, as the four money columns read back. Decimal{2500,
            // 3} further down is likewise 2.500.
            const Decimal zero{0, 2};
            EXPECT_EQ(rows, (std::vector<Row>{{c.stored, "Maria", "S", label, std::int64_t{12},
                                               "João", "N", "N", true, true, zero, zero, zero, zero,
                                               "A", "N", "M", Null{}, Null{}}}));
        }
        // After every case, failed or not, qExec holds 37 lines, the length of the CriaMC
        // statement.
        EXPECT_EQ(module->qExec.lines().size(), 37u);
    }
}

TEST_F(RemoteMethods, EachWriteLeavesTheDatabaseAsItsStatementTextDoes) {
    // A second database that runs criaMcText, bindText and friends directly, as the yardstick for
    // the session's database.
    const auto reference = test::TestDatabase::embedded();
    // Every column but the opening time, which each database takes from its own clock.
    const auto contents = [](const test::TestDatabase& db) {
        std::string columns;
        // The column list is read from the catalogue in field order, so columns added to
        // MESAS_ABERTAS are compared without changing the test.
        for (const auto& row : db.query("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS "
                                        "where RDB$RELATION_NAME = 'MESAS_ABERTAS' "
                                        "and RDB$FIELD_NAME <> 'HORA_ABERTURA' "
                                        "order by RDB$FIELD_POSITION"))
            columns += (columns.empty() ? "" : ", ") + std::get<std::string>(row[0]);
        // Every table is ordered, so the comparison does not depend on the order each database
        // returns rows in.
        return std::vector<std::vector<Row>>{
            db.query("select " + columns + " from MESAS_ABERTAS order by CODIGO"),
            db.query("select NR, IP from PDA_ATIVO order by NR, IP"),
            db.query("select ID, BEM, STATUS, IP from PDA_PRINT order by ID, IP")};
    };
    // The method refuses before the database may (a register that is no number: -32602).
    const auto fails = [](const std::function<void()>& write) {
        try {
            write();
            return false;
        } catch (const firebird::DatabaseError&) {
            return true;
        } catch (const server::RemoteError& e) {
            return e.code() == -32602;
        }
    };
    const auto same = [&](const std::string& what, const Lines& text,
                          const std::function<void()>& call) {
        SCOPED_TRACE(what);
        // The reference runs first. Both databases then keep everything written so far, so each
        // step compares the whole accumulated state, not just that step's rows.
        const bool textFailed = fails([&] { reference.execute(statementText(text)); });
        EXPECT_EQ(fails(call), textFailed);
        EXPECT_EQ(contents(session.db()), contents(reference));
    };

    for (const char* caixa : {"", "   ", " 3", "7"})
        same("CriaMC, register \"" + std::string(caixa) + "\"",
             criaMcText(caixa, "Maria", "Mesa 1", "12", "Joao"),
             [&] { module->CriaMC(caixa, "Maria", "Mesa 1", "12", "Joao"); });
    // The first table opened, used for the print request below.
    const auto table =
        std::get<std::int64_t>(session.db().scalar("select min(CODIGO) from MESAS_ABERTAS"));

    same("bind 7", bindText(7, "10.0.0.5"), [&] { module->Ativa_PDA(7, "10.0.0.5", 1); });
    // Binding a number again adds a second row instead of replacing the first, in both databases.
    same("bind 7 again", bindText(7, "10.0.0.6"), [&] { module->Ativa_PDA(7, "10.0.0.6", 1); });
    same("bind -8", bindText(-8, "10.0.0.8"), [&] { module->Ativa_PDA(-8, "10.0.0.8", 1); });
    same("release 7", releaseText(7), [&] { module->Ativa_PDA(7, "10.0.0.9", 0); });
    same("release -8", releaseText(-8), [&] { module->Ativa_PDA(-8, "", 0); });

    // The item itself goes through the procedure: only the print request is a statement text.
    same("print request", printText(table, "10.0.0.5"), [&] { addItem(table, "10.0.0.5"); });

    // What the database refuses in the text, it refuses from the method.
    same("CriaMC, register x", criaMcText("x", "Maria", "Mesa 2", "12", "Joao"),
         [&] { module->CriaMC("x", "Maria", "Mesa 2", "12", "Joao"); });
    // The waiter code goes between quotes into a numeric column, so the database refuses "doze" in
    // the text while the method refuses it by name. Both count as a failure.
    same("CriaMC, waiter doze", criaMcText("1", "Maria", "Mesa 2", "doze", "Joao"),
         [&] { module->CriaMC("1", "Maria", "Mesa 2", "doze", "Joao"); });
}

// The refusal of a call as the terminal gets it: code, message and data.
struct Refusal {
    int code = 0;
    std::string message;
    boost::json::value data;
    // The defaulted comparison also covers the JSON data, so a refusal only matches with exactly
    // the expected argument, limit and got.
    bool operator==(const Refusal&) const = default;
};
// Lets gtest print both sides when a comparison of refusals fails.
std::ostream& operator<<(std::ostream& out, const Refusal& r) {
    return out << r.code << " " << r.message << " " << boost::json::serialize(r.data);
}
// A RemoteError keeps its code and data. Any other std::exception gets code 0 and null data, and a
// call that throws nothing gives "no error", so every outcome can be compared with EXPECT_EQ.
Refusal refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const server::RemoteError& e) {
        return {e.code(), e.what(), e.data()};
    } catch (const std::exception& e) {
        return {0, e.what(), nullptr};
    }
    return {0, "no error", nullptr};
}

TEST_F(RemoteMethods, CriaMCNamesTheNumberArgumentTheDatabaseCannotRead) {
    const auto refused = [](const char* argument, const char* got) {
        return Refusal{-32602,
                       "Invalid params: argument " + std::string(argument) +
                           " needs a whole number as text, got \"" + got + "\"",
                       boost::json::object{{"argument", argument},
                                           {"limit", "a whole number as text"},
                                           {"got", got}}};
    };
    struct Case {
        const char* caixa;
        const char* waiter;
        Refusal expected;
    };
    // With both texts unreadable, only vCaixa is named: the register is checked before the waiter
    // code, and the first refusal stops the call.
    for (const Case& c : {Case{"1", "doze", refused("vCod_Atendente", "doze")},
                          Case{"abc", "101", refused("vCaixa", "abc")},
                          Case{"abc", "doze", refused("vCaixa", "abc")}}) {
        SCOPED_TRACE(std::string(c.caixa) + "/" + c.waiter);
        EXPECT_EQ(refusalOf([&] { module->CriaMC(c.caixa, "Maria", "Mesa 1", c.waiter, "João"); }),
                  c.expected);
    }
    // What could be part of a number is left to the database, whose error it stays.
    EXPECT_THROW(module->CriaMC("1.2.3", "Maria", "Mesa 1", "101", "João"),
                 firebird::DatabaseError);
    // None of the four calls wrote a row.
    EXPECT_EQ(count("MESAS_ABERTAS"), 0);
}

TEST_F(RemoteMethods, ControlCharactersInTheWritingMethodsTextsWriteNothing) {
    // ESC and GS sequences command the kitchen's printer: refused, each control named once.
    const std::string esc = "\x1b";
    // The got list gives code points as U+XXXX, separated by commas, in the order they first
    // appear in the text.
    const auto refused = [](const char* argument, const char* got) {
        return Refusal{
            -32602,
            "Invalid params: " + std::string(argument) +
                " holds no control characters (U+0000 to U+001F and U+007F); got " + got,
            boost::json::object{{"argument", argument},
                                {"limit", "no control characters (U+0000 to U+001F and U+007F)"},
                                {"got", got}}};
    };
    // The single table every item case refers to. It is the one MESAS_ABERTAS row expected after
    // all the refusals.
    const auto table = static_cast<std::int32_t>(openTable("Mesa 3"));
    const auto item = [&](const std::string& produto, const std::string& descricao,
                          const std::string& obs, const std::string& atendente,
                          const std::string& ip) {
        // Captures the texts by value, so each stored case keeps its own arguments after item
        // returns, and captures this to reach module.
        return [=, this] {
            module->Insert_Mt(1, table, produto, descricao, 1, obs, 1, atendente, ip, 0);
        };
    };
    struct Case {
        std::function<void()> call;
        Refusal expected;
    };
    const std::vector<Case> cases{
        {item("1", "Pizza" + esc + "i", "", "Ana", "10.0.0.5"), refused("vDescricao", "U+001B")},
        {item("1", "Pizza", "Sem\tgelo\x1dV\x1d", "Ana", "10.0.0.5"),
         refused("vObs", "U+0009, U+001D")},
        {item(std::string("1\0", 2), "Pizza", "", "Ana", "10.0.0.5"),
         refused("vCod_Produto", "U+0000")},
        {item("1", "Pizza", "", "Ana\x7f", "10.0.0.5"), refused("vAtendente", "U+007F")},
        {item("1", "Pizza", "", "Ana", "10.0.0.5\r\n"), refused("vIP", "U+000D, U+000A")},
        {[&] { module->CriaMC("2\n", "Maria", "Mesa 1", "1", "Ana"); },
         refused("vCaixa", "U+000A")},
        {[&] { module->CriaMC("", "Maria" + esc + "p", "Mesa 1", "1", "Ana"); },
         refused("vMC_Nome", "U+001B")},
        {[&] { module->CriaMC("", "Maria", "Mesa\x07", "1", "Ana"); },
         refused("vMesa_Cartao", "U+0007")},
        {[&] { module->CriaMC("", "Maria", "Mesa 1", "1\x0c", "Ana"); },
         refused("vCod_Atendente", "U+000C")},
        {[&] { module->CriaMC("", "Maria", "Mesa 1", "1", esc + "@"); },
         refused("vAtendente", "U+001B")},
        {[&] { module->Ativa_PDA(4, "10.0.0.4\x1b", 1); }, refused("vIpPDA", "U+001B")},
        // A release uses no text, but the text is refused all the same.
        {[&] { module->Ativa_PDA(4, "\x1b", 0); }, refused("vIpPDA", "U+001B")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index tells which case failed, since the closures cannot be printed.
        SCOPED_TRACE(i);
        EXPECT_EQ(refusalOf(cases[i].call), cases[i].expected);
    }
    // Only openTable's row survives; none of the refused calls wrote anywhere.
    EXPECT_EQ(count("MESAS_ABERTAS"), 1);
    EXPECT_EQ(count("MESAS_ITENS"), 0);
    EXPECT_EQ(count("PDA_PRINT"), 0);
    EXPECT_EQ(count("PDA_ATIVO"), 0);
    // Accents, symbols and the rest of Windows-1252 above the controls still go through.
    module->Insert_Mt(1, table, "1", "Pão de queijo ½ €", 1, "Sem gelo ~ ¨", 1, "Ana", "10.0.0.5",
                      0);
    EXPECT_EQ(session.db().scalar("select DESCRICAO from MESAS_ITENS"), Value("Pão de queijo ½ €"));
}

TEST_F(RemoteMethods, DecomposedTextIsStoredComposed) {
    // "e" and U+0301, as some keyboards send "é": composed before the code-page check.
    module->CriaMC("", "Jose\u0301 Conceic\u0327a\u0303o", "Mesa A\u030a", "1",
                   "Z\u030Coe\u0308 \u212B");
    EXPECT_EQ(session.db().query("select NOME_CLIENTE, MESA_CARTAO, ATENDENTE from MESAS_ABERTAS"),
              (std::vector<Row>{{"José Conceição", "Mesa Å", "Žoë Å"}}));
    // The length checked is the composed one: 50 decomposed "é" are 50 characters.
    const auto table =
        std::get<std::int64_t>(session.db().scalar("select max(CODIGO) from MESAS_ABERTAS"));
    // Each "e" plus U+0301 is two code points, so the text is 100 code points before composing and
    // 50 after. The stored length of 50 shows that the composed form is what reaches the database.
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "e\u0301";
    module->Insert_Mt(1, static_cast<std::int32_t>(table), "1", fifty, 1, "", 1, "Ana", "10.0.0.5",
                      0);
    EXPECT_EQ(session.db().scalar("select char_length(DESCRICAO) from MESAS_ITENS"),
              Value(std::int64_t{50}));
    // Only what has no composed form in the code page is refused, and named as sent.
    const std::string onlyCodePage =
        " holds only the characters of Windows-1252, the database's character set; got ";
    EXPECT_EQ(refusalOf([&] {
                  // The "é" of Sérgio composes and passes. An "x" with an acute accent has no
                  // single composed character, so only the lone combining mark is named.
                  module->CriaMC("", "Se\u0301rgio x\u0301", "Mesa 1", "1", "Ana");
              }).message,
              "Invalid params: vMC_Nome" + onlyCodePage + "\"\u0301\" (U+0301)");
}

TEST_F(RemoteMethods, AtivaPdaBindsReleasesOrDoesNothing) {
    auto bindings = [&] {
        return session.db().query("select NR, IP from PDA_ATIVO order by NR, IP");
    };
    module->Ativa_PDA(7, "10.0.0.5", 1);
    // Kept to show that calls with other flags load no new statement.
    const Lines bindLines = module->qExec.lines();
    module->Ativa_PDA(7, "10.0.0.6", 1); // a second binding of the number adds a row
    module->Ativa_PDA(8, "10.0.0.8", 1);
    EXPECT_EQ(bindings(), (std::vector<Row>{{std::int64_t{7}, "10.0.0.5"},
                                            {std::int64_t{7}, "10.0.0.6"},
                                            {std::int64_t{8}, "10.0.0.8"}}));

    // Any flag other than 0 or 1 leaves both qExec and the bindings as they were.
    for (std::uint16_t other : {2, 256, 65535}) {
        SCOPED_TRACE(other);
        module->Ativa_PDA(7, "10.0.0.9", other);
        EXPECT_EQ(module->qExec.lines(), bindLines);
        EXPECT_EQ(bindings().size(), 3u);
    }

    module->Ativa_PDA(7, "whatever", 0); // releases every row of the number; the address is unused
    // Releasing loads a different statement, the delete.
    EXPECT_NE(module->qExec.lines(), bindLines);
    EXPECT_EQ(bindings(), (std::vector<Row>{{std::int64_t{8}, "10.0.0.8"}}));
    module->Ativa_PDA(-5, "", 0); // nothing bound under it: nothing happens
    EXPECT_EQ(bindings().size(), 1u);
}

TEST_F(RemoteMethods, InsertMtAddsTheItemAndItsPrintRequest) {
    auto table = openTable("Mesa 12");
    addItem(table);

    auto items = session.db().query(
        "select COD_ORIGEM, COD_MESAS_ABERTAS, CUPOM, COD_PRODUTO, DESCRICAO, QUANTIDADE, OBS, "
        "COD_ATENDENTE, ATENDENTE, OPERADOR, ACOMPANHANTE, IP, MC_ORIGEM from MESAS_ITENS");
    // The quantity reads back as 2.500 at scale 3. The waiter's name fills both ATENDENTE and
    // OPERADOR, while CUPOM and ACOMPANHANTE, which no argument sets, stay null.
    EXPECT_EQ(items, (std::vector<Row>{{std::int64_t{101}, table, Null{}, "22", "COCA COLA LATA",
                                        Decimal{2500, 3}, "sem gelo", std::int64_t{9}, "Ana", "Ana",
                                        Null{}, "10.0.0.5", 1.0}}));
    // The print request is keyed by the open table's key and carries the item's address.
    EXPECT_EQ(session.db().query("select ID, BEM, STATUS, IP from PDA_PRINT"),
              (std::vector<Row>{{table, "M", "A", "10.0.0.5"}}));
}

TEST_F(RemoteMethods, InsertMtPassesTheTwelvePositionsAndNullForTheOtherSix) {
    // From here on, each procedure call records its 18 arguments, which loggedInsertMtArguments
    // reads back.
    session.logInsertMtArguments();
    auto table = openTable("Mesa 3");
    auto before = session.localTimeOfDay();
    module->Insert_Mt(5, static_cast<std::int32_t>(table), "P-1", "Água", 1.125, "bem gelada", -4,
                      "José", "fe80::1", 0.5);
    auto after = session.localTimeOfDay();

    auto logged = session.loggedInsertMtArguments();
    ASSERT_EQ(logged.size(), 1u);
    auto& row = logged[0];
    ASSERT_EQ(row.size(), 18u);
    EXPECT_EQ(row[0], Value(std::int64_t{5}));
    EXPECT_EQ(row[1], Value(table));
    EXPECT_EQ(row[3], Value("P-1"));
    EXPECT_EQ(row[4], Value("Água"));
    // Read back through the log, the double 1.125 shows as a decimal of scale 3.
    EXPECT_EQ(row[6], Value(Decimal{1125, 3}));
    EXPECT_EQ(row[11], Value("bem gelada"));
    EXPECT_EQ(row[12], Value(std::int64_t{-4}));
    EXPECT_EQ(row[13], Value("José"));
    // As in the stored row, the waiter's name fills position 13 and position 14 alike.
    EXPECT_EQ(row[14], Value("José"));
    EXPECT_EQ(row[16], Value("fe80::1"));
    EXPECT_EQ(row[17], Value(0.5));
    for (std::size_t unset : {2, 5, 7, 8, 10, 15})
        EXPECT_TRUE(isNull(row[unset])) << "position " << unset;

    // The local time of day, to the millisecond.
    auto hora = std::get<firebird::Time>(row[9]);
    // A multiple of 10 leaves the finest digit of the fractions at zero, which is how the
    // millisecond precision shows.
    EXPECT_EQ(hora.fractions % 10, 0);
    // The times taken just before and after the call bound the time the procedure received.
    EXPECT_TRUE(session.timeBetween(hora, before, after))
        << hora.toString() << " not within " << before.toString() << " .. " << after.toString();
}

TEST_F(RemoteMethods, ProcInsertMTKeepsItsParametersFromCallToCall) {
    session.logInsertMtArguments();
    auto table = openTable("Mesa 4");
    addItem(table);
    const auto& params = module->ProcInsertMT.params();
    ASSERT_EQ(params.size(), 18u);
    EXPECT_EQ(params[0].name, "ICODIGO");
    EXPECT_EQ(params[17].name, "IMC_ORIGEM");
    EXPECT_EQ(params[13].value, Value("Ana"));
    EXPECT_EQ(params[6].value, Value(2.5));
    // The quantity keeps its double type in the parameter, while the log reads it back from a
    // numeric column.
    EXPECT_EQ(params[6].type, firebird::FieldKind::Float); // set as a double, it travels as one
    EXPECT_TRUE(isNull(params[2].value));

    // A value a client put into a position that Insert_Mt never sets stays for later calls.
    module->ProcInsertMT.params()[15].value = "Acompanhante";
    addItem(table);
    module->Insert_Mt(102, static_cast<std::int32_t>(table), "23", "SUCO", 1, "", 9, "Bia",
                      "10.0.0.5", 0);
    // The first call logs a null companion and the next two log the one set by hand, while waiter
    // and operator follow each call's own arguments.
    EXPECT_EQ(session.db().query("select IACOMPANHANTE, IATENDENTE, IOPERADOR from INSERT_MT_LOG "
                                 "order by LOG_ID"),
              (std::vector<Row>{{Null{}, "Ana", "Ana"},
                                {"Acompanhante", "Ana", "Ana"},
                                {"Acompanhante", "Bia", "Bia"}}));
}

TEST_F(RemoteMethods, InsertMtWhoseProcedureFailsWritesNothing) {
    auto table = openTable("Mesa 1");
    module->Ativa_PDA(3, "10.0.0.3", 1);
    const Lines bindLines = module->qExec.lines();
    try {
        addItem(table + 1000); // no such open table: the procedure raises its exception
        FAIL() << "the procedure went through";
    } catch (const firebird::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("não encontrado"), std::string::npos) << e.what();
    }
    // The failed procedure leaves neither the item nor its print request.
    EXPECT_EQ(count("MESAS_ITENS"), 0);
    EXPECT_EQ(count("PDA_PRINT"), 0);
    // So qExec is not loaded with the print request when the procedure fails.
    EXPECT_EQ(module->qExec.lines(), bindLines); // the previous statement stays

    addItem(table); // the session goes on
    EXPECT_EQ(count("MESAS_ITENS"), 1);
    EXPECT_EQ(count("PDA_PRINT"), 1);
}

TEST_F(RemoteMethods, InsertMtWhosePrintRequestFailsLeavesNoItem) {
    // The print queue only takes requests from the restaurant's own network.
    session.db().execute("alter table PDA_PRINT add constraint CK_PDA_PRINT_REDE "
                         "check (IP starting with '10.')");
    auto table = openTable("Mesa 2");
    EXPECT_THROW(addItem(table, "fe80::9"), firebird::DatabaseError);
    // The item the procedure had written is gone as well, undone together with the failed print
    // request.
    EXPECT_EQ(count("MESAS_ITENS"), 0);
    EXPECT_EQ(count("PDA_PRINT"), 0);
    const Lines failedPrint = module->qExec.lines(); // the print request's, which failed

    addItem(table, "10.1.1.1");
    // Equal although the address differs, so the lines qExec keeps do not carry the address
    // itself.
    EXPECT_EQ(module->qExec.lines(), failedPrint);
    EXPECT_EQ(count("MESAS_ITENS"), 1);
    EXPECT_EQ(count("PDA_PRINT"), 1);
}

TEST_F(RemoteMethods, QuotesAndInjectionAttemptsAreStoredAsSent) {
    const std::string obrien = "O'Brien";
    const std::string attack = "x'); delete from PDA_ATIVO; --";
    const std::string quotes = "\"bem\" passado, 'sem' sal";

    // The quote in each name and the statement text in the label are stored exactly as sent.
    module->CriaMC("", obrien, attack, "1", "D'Ávila");
    EXPECT_EQ(session.db().query("select NOME_CLIENTE, ATENDENTE from MESAS_ABERTAS "
                                 "where MESA_CARTAO = ?",
                                 {attack}),
              (std::vector<Row>{{obrien, "D'Ávila"}}));
    auto table =
        std::get<std::int64_t>(session.db().scalar("select max(CODIGO) from MESAS_ABERTAS"));

    module->Ativa_PDA(1, "10.0.0.1", 1);
    // The address holding a delete is stored as one value, and both bindings remain.
    module->Ativa_PDA(2, attack, 1);
    EXPECT_EQ(count("PDA_ATIVO"), 2);
    EXPECT_EQ(session.db().scalar("select IP from PDA_ATIVO where NR = 2"), Value(attack));

    // Both the address and the note contain quotes, and both reach MESAS_ITENS and PDA_PRINT
    // unchanged.
    addItem(table, "10.0.0.1' or '1'='1", quotes);
    EXPECT_EQ(session.db().query("select OBS, IP from MESAS_ITENS"),
              (std::vector<Row>{{quotes, "10.0.0.1' or '1'='1"}}));
    EXPECT_EQ(session.db().scalar("select IP from PDA_PRINT"), Value("10.0.0.1' or '1'='1"));
}

TEST_F(RemoteMethods, TextTheCodePageCannotHoldWritesNothing) {
    // Refused as a value that cannot work, named by its argument: the terminal corrects it and
    // sends the call again (with the same idempotency key).
    const auto refusal = [](auto&& call) -> std::pair<int, std::string> {
        try {
            call();
        } catch (const server::RemoteError& e) {
            return {e.code(), e.what()};
        } catch (const std::exception& e) {
            return {0, e.what()};
        }
        return {0, "no error"};
    };
    const std::string onlyCodePage =
        " holds only the characters of Windows-1252, the database's character set; got ";
    EXPECT_EQ(
        refusal([&] { module->CriaMC("", "Ana 😀", "Mesa 😀", "1", "Ana"); }),
        std::make_pair(-32602, "Invalid params: vMC_Nome" + onlyCodePage + "\"😀\" (U+1F600)"));
    EXPECT_EQ(count("MESAS_ABERTAS"), 0);

    auto table = openTable("Mesa 9");
    EXPECT_EQ(
        refusal([&] {
            // The description is checked before the note, so only vDescricao is named although the
            // note fails too.
            module->Insert_Mt(1, static_cast<std::int32_t>(table), "1", "Pizza 🍕", 1,
                              "Sem → gelo ✓", 1, "Ana", "10.0.0.5", 0);
        }),
        std::make_pair(-32602, "Invalid params: vDescricao" + onlyCodePage + "\"🍕\" (U+1F355)"));
    // Every character the code page lacks in one argument is listed, joined by "and".
    EXPECT_EQ(refusal([&] {
                  module->Insert_Mt(1, static_cast<std::int32_t>(table), "1", "Pizza", 1,
                                    "Sem → gelo ✓", 1, "Ana", "10.0.0.5", 0);
              }),
              std::make_pair(-32602, "Invalid params: vObs" + onlyCodePage +
                                         "\"→\" (U+2192) and \"✓\" (U+2713)"));
    EXPECT_EQ(refusal([&] { module->Ativa_PDA(4, "10.0.0.4 ✓", 1); }),
              std::make_pair(-32602, "Invalid params: vIpPDA" + onlyCodePage + "\"✓\" (U+2713)"));
    // Apart from openTable's row, none of these calls wrote anything.
    EXPECT_EQ(count("MESAS_ITENS"), 0);
    EXPECT_EQ(count("PDA_PRINT"), 0);
    EXPECT_EQ(count("PDA_ATIVO"), 0);
}

} // namespace
} // namespace zelta::tests
