// Changes a terminal sends back: the search for the matching row, the read-only refusals, the
// error limit, the packet of failed changes. No change reaches the database.

#include "tests/providers/ProviderFixture.h"

#include "session/providers/Provider.h"

#include <gmock/gmock.h>

#include <atomic>

namespace zelta::tests {
namespace {

namespace json = boost::json;

// products() remembers the field list dsEstoque delivered, and delta() builds every change packet
// with it, so products() (or a direct assignment to fields_) must come before delta().
class ApplyUpdates : public ProviderTest {
protected:
    // Products as dsEstoque delivers them, with the pattern "%".
    json::array products() {
        // The pattern "%" matches every product name.
        auto r = getRecords("dsEstoque", -1, 1, json::array{param("NM", "string", "%")});
        fields_ = r.packet.at("fields").as_array();
        return r.rows();
    }
    json::value delta(json::array changes) {
        return json::object{{"fields", fields_}, {"changes", std::move(changes)}};
    }
    // A null row leaves its key out of the change, so an insert carries only "new" and a delete
    // only "old".
    static json::value change(const char* kind, const json::value& oldRow,
                              const json::value& newRow) {
        json::object c{{"kind", kind}};
        if (!oldRow.is_null()) {
            c["old"] = oldRow;
        }
        if (!newRow.is_null()) {
            c["new"] = newRow;
        }
        return c;
    }
    // A null failed packet means nothing failed and gives an empty list.
    std::vector<std::string> messages(const Updates& u) {
        std::vector<std::string> out;
        if (u.failed.is_null()) {
            return out;
        }
        for (const auto& e : u.failed.at("errors").as_array()) {
            out.emplace_back(e.at("message").as_string());
        }
        return out;
    }
    json::array fields_;
};

// The vanished copy differs from the stored row only in PRECO_VENDA, so looking up the row by its
// old values finds nothing. "modify vanished" fails on that lookup rather than on the read-only
// refusal, which shows the lookup runs first; an insert has no old row to look up and is refused
// at once.
TEST_F(ApplyUpdates, EachKindOfChangeOnAMatchingAndAVanishedRow) {
    const auto rows = products();
    const auto& coca = rows.at(1).as_array();
    auto changed = coca;
    changed[3] = "Coca-Cola Zero"; // NOME
    auto vanished = coca;
    vanished[14] = "5.51"; // PRECO_VENDA no longer what the terminal read

    struct Case {
        const char* name;
        json::value change;
        const char* message; // empty: applied
    } cases[] = {
        {"delete matching", change("delete", coca, nullptr), ""},
        {"delete vanished", change("delete", vanished, nullptr),
         "Record not found or changed by another user"},
        {"modify matching", change("modify", coca, changed), "Cannot modify a read-only dataset"},
        {"modify vanished", change("modify", vanished, changed),
         "Record not found or changed by another user"},
        {"insert", change("insert", nullptr, changed), "Cannot modify a read-only dataset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto u = applyUpdates("dsEstoque", delta({c.change}));
        // An empty message marks a change that is expected to apply.
        if (*c.message == 0) {
            EXPECT_TRUE(u.failed.is_null());
            EXPECT_EQ(u.errorCount, 0);
        } else {
            EXPECT_EQ(u.errorCount, 1);
            const auto& error = u.failed.at("errors").at(0).as_object();
            // "change" is the index of the failed change in the packet; each call here sends one,
            // so it is 0.
            EXPECT_EQ(error.at("change"), 0);
            EXPECT_EQ(error.at("kind"), c.change.at("kind"));
            EXPECT_EQ(error.at("message"), c.message);
        }
    }
    // Nothing reached the database.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ESTOQUE"), 7);
    EXPECT_EQ(db.scalar("SELECT NOME FROM ESTOQUE WHERE CODIGO = 1"),
              firebird::Value{std::string("Coca-Cola Lata")});
    // Reading again gives exactly the rows first read, so neither the applied delete nor the
    // refused changes altered what the provider delivers.
    EXPECT_EQ(products(), rows);
}

// Each of the four inserts fails as read-only. The call stops once the errors exceed maxErrors:
// with n of 0 or more it records n + 1 errors, up to the four changes (0 gives 1, 1 gives 2, 3
// gives 4, 10 gives 4); -1 sets no limit.
TEST_F(ApplyUpdates, MaxErrorsStopsAfterTheLimitIsExceeded) {
    const auto rows = products();
    json::array changes;
    for (std::size_t i = 0; i < 4; ++i) {
        changes.push_back(change("insert", nullptr, rows.at(i)));
    }
    struct Case {
        std::int64_t maxErrors;
        std::int64_t errors;
    } cases[] = {{-1, 4}, {0, 1}, {1, 2}, {3, 4}, {10, 4}};
    for (const auto& c : cases) {
        const auto u = applyUpdates("dsEstoque", delta(changes), c.maxErrors);
        EXPECT_EQ(u.errorCount, c.errors) << c.maxErrors;
        EXPECT_EQ(u.failed.at("errors").as_array().size(), static_cast<std::size_t>(c.errors));
    }
}

// A null delta gives no failed packet, and a packet with no changes gives a count of 0.
TEST_F(ApplyUpdates, NoChangesIsNoError) {
    products();
    EXPECT_TRUE(applyUpdates("dsEstoque", nullptr).failed.is_null());
    EXPECT_EQ(applyUpdates("dsEstoque", delta({})).errorCount, 0);
}

// Not an object, no field list, an unknown kind, a modify without "new", an old row with more
// values than fields: each fails the whole call with an error naming DeltaStream.
TEST_F(ApplyUpdates, AChangesPacketOfTheWrongShapeIsRefusedWhole) {
    products();
    const json::value bad[] = {
        json::parse(R"("x")"),
        json::parse(R"({"changes":[]})"),
        json::parse(R"({"fields":[{"name":"CODIGO"}],"changes":[{"kind":"upsert","new":[1]}]})"),
        json::parse(R"({"fields":[{"name":"CODIGO"}],"changes":[{"kind":"modify","old":[1]}]})"),
        json::parse(R"({"fields":[{"name":"CODIGO"}],"changes":[{"kind":"delete","old":[1,2]}]})"),
    };
    for (const auto& d : bad) {
        EXPECT_THAT(failure("AS_ApplyUpdates", {"dsEstoque", d, -1, nullptr, nullptr}),
                    ::testing::HasSubstr("DeltaStream"))
            << json::serialize(d);
    }
}

// A field the data set lacks fails only its own record, reported as that record's error; the
// fields come from the literal, so products() is not needed.
TEST_F(ApplyUpdates, AFieldTheDataSetDoesNotDeliverFailsItsRecord) {
    const auto d = json::parse(R"({"fields":[{"name":"CODIGO"},{"name":"NOPE"}],
        "changes":[{"kind":"delete","old":[1,"x"]}]})");
    const auto u = applyUpdates("dsEstoque", d);
    EXPECT_EQ(messages(u), std::vector<std::string>{"Field 'NOPE' not found"});
}

// The MESAS_ITENS count stays at the three rows the seed gives, so neither refusal ran anything.
TEST_F(ApplyUpdates, ProcedureAndAdHocStatementAreRefusedBeforeAnythingRuns) {
    const auto d =
        json::parse(R"({"fields":[{"name":"X"}],"changes":[{"kind":"insert","new":[1]}]})");
    EXPECT_EQ(failure("AS_ApplyUpdates", {"ds", d, -1, nullptr, nullptr}),
              "Cursor not returned from Query");
    EXPECT_EQ(failure("AS_ApplyUpdates", {"dsQexec", d, -1, nullptr, nullptr}),
              "Missing query, table name or procedure name");
    EXPECT_EQ(count("SELECT COUNT(*) FROM MESAS_ITENS"), 3);
}

// The connection as a call sees it: a terminal that leaves once the call has asked `stays`
// times whether it is still there.
class LeavingTerminal : public server::SessionContext {
public:
    // abandoned() answers false for the first `stays` questions and true from then on: with 3,
    // questions 0 to 2 stay and question 3 leaves. The counter is mutable because abandoned() is
    // const.
    explicit LeavingTerminal(int stays) : stays_(stays) {}
    const std::string& address() const override { return address_; }
    bool abandoned() const override { return asked_++ >= stays_; }
    int asked() const { return asked_; }

private:
    int stays_;
    mutable std::atomic<int> asked_{0};
    std::string address_ = "192.168.0.31";
};

// The loop makes limit + 1 changes, cycling through the products by the modulo. The expected text
// holds the numbers for a limit of 100.
TEST_F(ApplyUpdates, MoreChangesThanOneCallTakesAreRefusedBeforeAnyRuns) {
    const auto rows = products();
    const auto limit = session::providers::maxChangesPerCall;
    json::array changes;
    for (std::size_t i = 0; i <= limit; ++i)
        changes.push_back(change("insert", nullptr, rows.at(i % rows.size())));
    EXPECT_EQ(failure("AS_ApplyUpdates", {"dsEstoque", delta(changes), -1, nullptr, nullptr}),
              "Invalid params: AS_ApplyUpdates takes at most 100 changes in one call; this one "
              "has 101: send them in several calls");
    // With exactly the limit left, the call runs and each insert fails as read-only, giving 100
    // errors.
    changes.pop_back();
    EXPECT_EQ(applyUpdates("dsEstoque", delta(changes)).errorCount, 100) << "the limit itself runs";
}

// A terminal that leaves while its changes run: the call stops at the next change, the rest
// never run (no notice for them), and the session carries on.
TEST_F(ApplyUpdates, ACallWhoseTerminalLeftStopsAtItsNextChange) {
    // fields_ is set here directly because these changes come from DS_DatItens, not from
    // products().
    auto r =
        getRecords("DS_DatItens", -1, 1, json::array{param("COD_MESAS_ABERTAS", "integer", 1)});
    fields_ = r.packet.at("fields").as_array();
    json::array changes;
    for (int i = 0; i < 50; ++i)
        changes.push_back(change("insert", nullptr, r.rows().at(0)));
    // With 3, the first three checks find the terminal present and three changes run; the fourth
    // check finds it gone and stops the call at change 4 of 50, so the window holds three notices
    // for each change that ran.
    LeavingTerminal terminal(3);
    module->setSession(&terminal);
    EXPECT_EQ(failure("AS_ApplyUpdates", {"DS_DatItens", delta(changes), -1, nullptr, nullptr}),
              "The terminal left: the changes were stopped at change 4 of 50");
    EXPECT_EQ(live.window.messages().size(), 9u) << "three notices for each of three changes";
    // Detaching keeps the module from holding a pointer to the local terminal after this test.
    module->setSession(nullptr);
    // The item count is unchanged, so none of the inserts that ran stored a row.
    EXPECT_EQ(getRecords("DS_DatItens", -1, 1).rows().size(), r.rows().size());
}

} // namespace
} // namespace zelta::tests
