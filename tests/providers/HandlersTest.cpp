// The provider event handlers: the product filter of dspAux and its owner data, the request
// keys of dspMethods, the operator notices of the update hooks, and the handlers that
// terminals call directly.

#include "tests/providers/ProviderFixture.h"

#include "session/ProviderSet.h"
#include "session/handlers/RequestKeys.h"
#include "session/providers/QueryDataSet.h"

#include <gmock/gmock.h>

#include <ctime>
#include <string>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives the tests direct access to the dataset behind dspAux, so they can set its statement and
// read what the handlers write into it.
class Handlers : public ProviderTest {
protected:
    session::providers::QueryDataSet& qryAux() { return module->providers().qryAux(); }
    std::string filterLine() { return qryAux().lines().at(1); }
    // Takes column 3 of each row and sorts the values, so the result does not depend on the row
    // order the query returns.
    std::vector<std::string> names(const Records& r) {
        std::vector<std::string> out;
        for (const auto& row : r.rows()) {
            out.emplace_back(row.at(3).as_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads every row of dspAux with options 0 and no parameters, so only the owner data shapes
    // the filter.
    Records aux(json::value ownerData) { return getRecords("dspAux", -1, 0, nullptr, ownerData); }
};

// Which owner data rewrites qryAux, and the conditions' parameters it binds (what rows they
// find is ProductSearchByCodeAndNamePrefix below).
TEST_F(Handlers, OwnerDataShapesAndTheBoundConditions) {
    struct Case {
        const char* ownerData;
        const char* bound; // [name, value] of each parameter, in order; null: qryAux kept
    } cases[] = {
        {"null", nullptr},
        {"\"10\"", nullptr},
        {"[\"10\",1]", nullptr},
        {"[\"10\",1,\"ab\",4]", nullptr},
        {"{\"a\":1}", nullptr},
        {"[\"10\",null,\"\"]", R"([["COD_ESTOQUE","10"]])"},
        {"[10,\"x\",\"\"]", R"([["COD_ESTOQUE","10"]])"},
        {"[\"\",[1,2],\"ab\"]", R"([["NOME","ab%"]])"},
        {"[\"7\",{},\"Ca\"]", R"([["COD_ESTOQUE","7"],["NOME","Ca%"]])"},
        {"[\"\",0,\"\"]", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownerData);
        qryAux().setStatement({"SELECT * FROM ESTOQUE", "-- before"}, {});
        const json::value owner = json::parse(c.ownerData);
        // The arguments are checked after the call, because the handler could write a changed
        // owner data back into args[1].
        server::Arguments args{nullptr, owner};
        call("dspAuxBeforeGetRecords", args);
        EXPECT_EQ(args[1], owner); // goes back unchanged
        // Only a filter line is rewritten; the SELECT line stays first and the count stays at two.
        ASSERT_EQ(qryAux().lines().size(), 2u);
        EXPECT_EQ(qryAux().lines()[0], "SELECT * FROM ESTOQUE");
        // Only three-element arrays rewrite the filter; null, a string, two or four elements, or
        // an object keep it. The middle element is ignored whatever its type.
        if (!c.bound) {
            EXPECT_EQ(filterLine(), "-- before");
            continue;
        }
        // ["",0,""] still rewrites the line although it binds nothing; ["7",{},"Ca"] binds
        // COD_ESTOQUE "7" and NOME "Ca%", with "%" added to the name.
        EXPECT_NE(filterLine(), "-- before");
        json::array bound;
        // Each bound value is read as a string: a numeric code such as 10 is bound as the text
        // "10".
        for (const auto& p : qryAux().params()) {
            bound.push_back(
                json::array{json::string(p.name), json::string(std::get<std::string>(p.value))});
        }
        EXPECT_EQ(json::value(bound), json::parse(c.bound));
    }
}

TEST_F(Handlers, ElementsWithoutTextFailAndLeaveTheStatement) {
    // A null, array or object in the code or name position fails; the middle element does not
    // matter.
    const char* cases[] = {R"([null,1,""])", R"(["",1,null])", R"([[1],1,""])", R"(["",1,{}])"};
    for (const char* owner : cases) {
        qryAux().setStatement({"SELECT * FROM ESTOQUE", "-- before"}, {});
        // The error is the same when the handler is called directly and when it runs inside
        // AS_GetRecords.
        EXPECT_THAT(failure("dspAuxBeforeGetRecords", {nullptr, json::parse(owner)}),
                    HasSubstr("Owner data element"))
            << owner;
        EXPECT_THAT(
            failure("AS_GetRecords", {"dspAux", -1, nullptr, 0, "", nullptr, json::parse(owner)}),
            HasSubstr("Owner data element"));
        // A failing call leaves the filter line that was set before it.
        EXPECT_EQ(filterLine(), "-- before");
    }
}

TEST_F(Handlers, ProductSearchByCodeAndNamePrefix) {
    struct Case {
        json::value ownerData;
        std::vector<std::string> names;
    } cases[] = {
        {json::array{"1", nullptr, ""}, {"Coca-Cola Lata"}},
        {json::array{6, nullptr, ""}, {"Taxa de Rolha"}}, // hidden from the menu, found here
        {json::array{"", nullptr, "Ca"}, {"Café Expresso", "Caipirinha de Limão"}},
        {json::array{"7", nullptr, "Ca"}, {"Caipirinha de Limão"}},
        {json::array{"", nullptr, "C_f"}, {"Café Expresso"}},     // "_" is a wildcard
        {json::array{"", nullptr, "%Queijo"}, {"Pão de Queijo"}}, // so is "%"
        {json::array{"", nullptr, "P\xC3\xA3o"}, {"Pão de Queijo"}},
        {json::array{"", nullptr, "D'"}, {}}, // a quote finds nothing
        {json::array{"1' OR '1'='1", nullptr, ""}, {}},
        {json::array{std::string(200, '1'), nullptr, std::string(300, 'C')}, {}}, // too long
    };
    // Each owner data runs through dspAux with every row requested; "D'" matches nothing only
    // because no name holds a quote yet.
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.ownerData));
        EXPECT_EQ(names(aux(c.ownerData)), c.names);
    }
    // Once a name contains a quote, "D'" finds it: the text is bound as a value, not pasted into
    // the SQL, as the injection-shaped code case also shows.
    db.execute("UPDATE ESTOQUE SET NOME = 'D''Ávila Suco' WHERE CODIGO = 5");
    EXPECT_THAT(names(aux(json::array{"", nullptr, "D'"})), ElementsAre("D'Ávila Suco"));
    // Without new owner data the last filter stays.
    EXPECT_THAT(names(aux(nullptr)), ElementsAre("D'Ávila Suco"));
}

TEST_F(Handlers, FilterSetThroughDspPDAChangesTheNextDspAuxNotItsOwnResult) {
    // An empty code and name first clear any earlier filter.
    aux(json::array{"", nullptr, ""});
    const auto pdaParams =
        json::array{param("NR", "integer", 7), param("IP", "string", "10.0.0.21")};
    // dspPDA's own result is its one row, and its owner data comes back unchanged, but the handler
    // has set the dspAux filter to code 2.
    auto pda = getRecords("dspPDA", -1, 1, pdaParams, json::array{"2", nullptr, ""});
    EXPECT_EQ(pda.rows().size(), 1u);
    EXPECT_EQ(pda.ownerData, json::parse(R"(["2",null,""])"));
    // The next dspAux read, with no owner data, uses the filter the dspPDA call left.
    EXPECT_THAT(names(aux(nullptr)), ElementsAre("Pão de Queijo"));

    // dspConfig with owner data sets the filter in the same way.
    auto config = getRecords("dspConfig", -1, 0, nullptr, json::array{"3", nullptr, ""});
    EXPECT_EQ(config.rows().size(), 1u);
    EXPECT_THAT(names(aux(nullptr)), ElementsAre("Feijoada Completa"));

    // Calling the handler directly sets the filter too.
    call("dspAuxBeforeGetRecords", {nullptr, json::array{"", nullptr, "Coca"}});
    EXPECT_THAT(names(aux(nullptr)), ElementsAre("Coca-Cola Lata"));
}

TEST_F(Handlers, RequestKeys) {
    struct Case {
        json::value key;
        json::value answer;
    } cases[] = {
        {"Echo", json::string("Ol\xC3\xA1 Echo")},
        {"OlaMundo", "Ola Mundo"},
        {"getdatetime", nullptr},
        {"GETDATETIME", nullptr},
        {"Echo ", nullptr},
        {" Echo", nullptr},
        {"olamundo", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {5, nullptr},
        {json::array{"Echo"}, nullptr},
    };
    // The key is answered the same through AS_DataRequest and through the handler called directly:
    // only the exact spellings "Echo" and "OlaMundo" answer, and other text, other cases and
    // non-strings give null.
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.key));
        EXPECT_EQ(call("AS_DataRequest", {"dspMethods", c.key}), c.answer);
        EXPECT_EQ(call("dspMethodsDataRequest", {nullptr, c.key}), c.answer);
    }
    // The machine's local time now, as dd/mm/yyyy-hh:nn:ss with its own separators (which
    // DateTimeText below pins).
    const std::time_t before = std::time(nullptr);
    // "GetDateTime" answers although the all-lower and all-upper spellings do not; the provider
    // name matches in any case.
    const auto now = call("AS_DataRequest", {"DSPMETHODS", "GetDateTime"});
    const std::time_t after = std::time(nullptr);
    const std::string text(now.as_string());
    // 19 characters: dd, sep, mm, sep, yyyy, "-", hh, sep, nn, sep, ss.
    ASSERT_EQ(text.size(), 19u) << text;
    for (const std::size_t digit : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18})
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(text[digit]))) << text;
    EXPECT_EQ(text[10], '-') << text;
    // Both date separators must be the same character, and so must both time separators.
    EXPECT_EQ(text[2], text[5]) << text;
    EXPECT_EQ(text[13], text[16]) << text;
    auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(text.substr(at, length));
    };
    // Rebuilds the shown time as a local calendar time; tm_isdst -1 lets mktime decide whether
    // daylight saving applies.
    std::tm shown{};
    shown.tm_mday = number(0, 2);
    shown.tm_mon = number(3, 2) - 1;
    shown.tm_year = number(6, 4) - 1900;
    shown.tm_hour = number(11, 2);
    shown.tm_min = number(14, 2);
    shown.tm_sec = number(17, 2);
    shown.tm_isdst = -1;
    const std::time_t at = std::mktime(&shown);
    // The shown time, read at whole seconds, must fall between the clock readings taken before and
    // after the request.
    EXPECT_GE(at, before) << text;
    EXPECT_LE(at, after) << text;
}

TEST(DateTimeText, NineteenCharactersWithTheLocaleSeparators) {
    using session::handlers::separatorsFromFormats;
    struct Case {
        const char* dateFormat;
        const char* timeFormat;
        char date, time;
    } cases[] = {
        {"%m/%d/%y", "%H:%M:%S", '/', ':'}, // the C locale
        {"%d.%m.%Y", "%H:%M:%S", '.', ':'},
        {"%Y-%m-%d", "%H.%M.%S", '-', '.'},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%OH:%M", '/', ':'}, // not ASCII: default
        {"", "", '/', ':'},
        {"%F", "%T", '-', ':'},
        {"%D", "%R", '/', ':'},
    };
    // Separators come from the formats: "%F" and "%T" count as their expansions, and a non-ASCII
    // or empty format falls back to "/" and ":".
    for (const auto& c : cases) {
        const auto s = separatorsFromFormats(c.dateFormat, c.timeFormat);
        EXPECT_EQ(s.date, c.date) << c.dateFormat;
        EXPECT_EQ(s.time, c.time) << c.timeFormat;
    }
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 7;
    tm.tm_sec = 3;
    // tm_mon 2 prints as "03" because tm_mon counts from 0; the day, hour, minute and second are
    // zero-padded to two digits.
    EXPECT_EQ(session::handlers::dateTimeText(tm, {'/', ':'}), "05/03/2024-09:07:03");
    EXPECT_EQ(session::handlers::dateTimeText(tm, {'.', '.'}), "05.03.2024-09.07.03");
}

TEST_F(Handlers, DirectCallsOfTheUnboundHandlers) {
    // This handler leaves any of these owner data unchanged in args[1] and raises no error.
    for (const char* owner : {"null", R"(["a",1,"b"])", R"([null,"x",null])", "5", R"([1,2])"}) {
        server::Arguments args{nullptr, json::parse(owner)};
        call("DSPFDQPRODUTOSBeforeGetRecords", args);
        EXPECT_EQ(args[1], json::parse(owner));
    }
    // A three-element array with a null middle element fails, naming element 1.
    EXPECT_THAT(
        failure("DSPFDQPRODUTOSBeforeGetRecords", {nullptr, json::parse(R"(["a",null,"b"])")}),
        HasSubstr("Owner data element 1"));
    // Every delta shape shown fails with the same message.
    for (const char* delta : {"null", "1", "\"x\"", "[1,2]", R"({"fields":[]})"}) {
        EXPECT_EQ(failure("DSPMESAIIValidate", {json::parse(delta)}), "Invalid variant operation");
    }
    // None of the direct calls above shows a notice.
    EXPECT_TRUE(live.window.messages().empty());
}

class Notices : public Handlers {
protected:
    // Items of open table 1 as the provider delivers them, and a change packet over them.
    json::array items(const char* provider) {
        // Reads open table 1's items and keeps their field descriptions for delta.
        auto r = getRecords(provider, -1, 1, json::array{param("COD_MESAS_ABERTAS", "integer", 1)});
        fields_ = r.packet.at("fields").as_array();
        return r.rows();
    }
    // Wraps one change with the last fields read; call items first, or the packet carries an empty
    // fields array.
    json::value delta(json::object change) {
        return json::object{{"fields", fields_}, {"changes", json::array{change}}};
    }
    json::array fields_;
};

TEST_F(Notices, DatItensShowsThreeNoticesForAnInsertOnly) {
    const auto rows = items("DS_DatItens");
    // Copies the third item and turns it into product 7.
    auto inserted = rows.at(2).as_array();
    inserted[0] = "7";
    inserted[1] = "Caipirinha de Limão";
    inserted[2] = nullptr; // a field without a value gives empty text

    // Three notices appear before the provider refuses the insert, which counts as one error.
    auto u = applyUpdates("DS_DatItens", delta({{"kind", "insert"}, {"new", inserted}}));
    EXPECT_EQ(u.errorCount, 1); // then the provider refuses the insert itself
    const auto messages = live.window.messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.title, "ZeltaMobileServer");
        EXPECT_EQ(m.icon, session::MessageIcon::None);
    }
    // SourceDS stands on its first row: nothing was searched for an insert.
    EXPECT_THAT(live.window.texts(), ElementsAre("1", "Caipirinha de Limão", ""));

    // A modify and a delete on DS_DatItens show no notice at all.
    live.window.clear();
    applyUpdates("DS_DatItens",
                 delta({{"kind", "modify"}, {"old", rows.at(0)}, {"new", rows.at(0)}}));
    applyUpdates("DS_DatItens", delta({{"kind", "delete"}, {"old", rows.at(0)}}));
    EXPECT_TRUE(live.window.messages().empty());
}

// The window learns which terminal a notice comes from (so that it can merge a flood of them),
// and the log gets the notice with the record's values masked.
TEST_F(Notices, ANoticeNamesItsTerminalAndComesMaskedForTheLog) {
    // A session stub with a fixed address; it never reports itself abandoned.
    class Terminal : public server::SessionContext {
    public:
        const std::string& address() const override { return address_; }
        bool abandoned() const override { return false; }
        std::string address_ = "192.168.0.31";
    } terminal;
    // The module reads the current session to stamp notices with the address; it is reset at the
    // end because terminal lives only in this test.
    module->setSession(&terminal);
    const auto rows = items("DS_DatItens");
    auto inserted = rows.at(2).as_array();
    // Markup in a value reaches the window text as it is.
    inserted[1] = "Suporte <b>0800</b>";
    inserted[2] = nullptr;
    applyUpdates("DS_DatItens", delta({{"kind", "insert"}, {"new", inserted}}));
    const auto dsItems = live.window.messages();
    ASSERT_EQ(dsItems.size(), 3u);
    EXPECT_EQ(dsItems[1].text, "Suporte <b>0800</b>");
    // The log copy of each notice replaces a record's value with "***", while an empty value stays
    // empty.
    const char* logged[] = {"***", "***", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dsItems[i].source, "192.168.0.31");
        EXPECT_EQ(dsItems[i].logged, logged[i]);
    }

    live.window.clear();
    const auto mesas = items("dspMesasI");
    applyUpdates("dspMesasI", delta({{"kind", "delete"}, {"old", mesas.at(1)}}));
    ASSERT_EQ(live.window.messages().size(), 1u);
    EXPECT_EQ(live.window.messages()[0].text, "registro atualizado3");
    // The appended value is masked in the log copy, while the fixed text stays readable.
    EXPECT_EQ(live.window.messages()[0].logged, "registro atualizado***");
    module->setSession(nullptr);
}

TEST_F(Notices, MesasIShowsANoticeForEveryKindOfChange) {
    const auto rows = items("dspMesasI");
    const auto& feijoada = rows.at(1).as_array();
    auto vanished = feijoada;
    // Code 99 matches no item, so the delete finds no record.
    vanished[0] = "99";

    struct Case {
        json::object change;
        const char* notice;
        const char* error; // empty: applied
    } cases[] = {
        {{{"kind", "modify"}, {"old", feijoada}, {"new", feijoada}},
         "registro atualizado3",
         "Cannot modify a read-only dataset"},
        {{{"kind", "delete"}, {"old", feijoada}}, "registro atualizado3", ""},
        {{{"kind", "insert"}, {"new", feijoada}},
         "registro atualizado1",
         "Cannot modify a read-only dataset"},
        {{{"kind", "delete"}, {"old", vanished}},
         "registro atualizado",
         "Record not found or changed by another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.change));
        live.window.clear();
        const auto u = applyUpdates("dspMesasI", delta(c.change));
        EXPECT_THAT(live.window.texts(), ElementsAre(c.notice));
        // An empty error means the change applied and no failure packet is returned; the notice
        // appears either way.
        if (*c.error) {
            EXPECT_EQ(u.failed.at("errors").at(0).at("message"), c.error);
        } else {
            EXPECT_TRUE(u.failed.is_null());
        }
    }
}

} // namespace
} // namespace zelta::tests
