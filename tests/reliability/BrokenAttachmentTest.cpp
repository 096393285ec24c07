// A session's database attachment ends under it (the database ends it, as at a server's
// shutdown) while its terminal stays connected. The call that meets the broken attachment
// fails with the database's error, or runs on a new attachment when nothing of it had reached
// the database; the session's next call attaches again; nothing is written twice.
//
// The attachment is ended from outside, by deleting it from MON$ATTACHMENTS: Firebird then
// fails its next use with "connection shutdown". The real restart of a Firebird server is in
// FirebirdRestartTest.cpp.

#include "client/Errors.h"
#include "tests/reliability/LiveServer.h"
#include "tests/reliability/PrintBlocker.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

json::array insertMt(std::int64_t table, int code) {
    return {code, table, "1", "Coca-Cola Lata", 1, "", 9, "Ana", "10.0.0.5", 0};
}

std::int64_t scalar(const LiveServer& server, const std::string& sql, test::Row params = {}) {
    return std::get<std::int64_t>(server.db().scalar(sql, params));
}

// Ends the attachments of sessions, as the database does at a shutdown: every one but the
// asking one and those of `keep` (a blocker's).
void endSessionAttachments(const LiveServer& server, const std::string& keep = "-1") {
    server.db().execute("delete from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0 "
                        "and MON$ATTACHMENT_ID <> current_connection "
                        "and MON$ATTACHMENT_ID not in (" +
                        keep + ")");
}

json::value records(client::RpcConnection& t, const std::string& provider, int count,
                    int options = 0) {
    return t.call("TServerMethods1.AS_GetRecords",
                  json::array{provider, count, options, "", nullptr, nullptr});
}

json::value firstRow(const json::value& reply) {
    return reply.at("result").at("rows").at(0);
}

TEST(BrokenAttachment, AnIdleSessionsNextCallAttachesAgainAndRunsOnce) {
    struct Case {
        std::string name;
        std::function<void(client::RpcConnection&, std::int64_t table)> call;
    };
    const std::vector<Case> cases = {
        {"an item",
         [](client::RpcConnection& t, std::int64_t table) {
             t.call("TServerMethods1.Insert_Mt", insertMt(table, 2));
         }},
        {"a table",
         [](client::RpcConnection& t, std::int64_t) {
             t.call("TServerMethods1.CriaMC", json::array{"", "Cliente", "Mesa 99", "9", "Ana"});
         }},
        {"every remark",
         [](client::RpcConnection& t, std::int64_t) {
             EXPECT_EQ(records(t, "dspObservacoes", -1).at("RecsOut"), 3);
         }},
    };
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = server.openTable(c.name);
        auto t = server.terminal();
        t.call("TServerMethods1.Insert_Mt", insertMt(table, 1));
        const auto captions = server.window().captions();
        const auto tables = server.count("MESAS_ABERTAS");
        endSessionAttachments(server);

        // Nothing of the call reached the database before the broken attachment showed: it
        // runs once, on a new attachment, and the terminal sees no error.
        ASSERT_NO_THROW(c.call(t, table));
        EXPECT_EQ(server.window().captions(), captions + 1) << "the before-connect step ran again";
        EXPECT_EQ(server.userAttachments(), 1);
        const std::int64_t items = c.name == "an item" ? 2 : 1;
        EXPECT_EQ(
            scalar(server, "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table}),
            items);
        EXPECT_EQ(scalar(server, "select count(*) from PDA_PRINT where ID = ?", {table}), items);
        EXPECT_EQ(server.count("MESAS_ABERTAS"), tables + (c.name == "a table" ? 1 : 0));
    }
    EXPECT_EQ(server.window().complaints(), std::vector<std::string>{});
}

TEST(BrokenAttachment, ACallCaughtInTheMiddleFailsWithTheDatabasesErrorAndWritesNothing) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    const auto table = server.openTable("Mesa 1");
    PrintBlocker blocker(server.db(), 1);
    auto t = server.terminal(60s);
    auto call = std::async(std::launch::async,
                           [&] { t.call("TServerMethods1.Insert_Mt", insertMt(table, 1)); });
    ASSERT_TRUE(eventually([&] { return waitingPrintRequests(server.db()) == 1; }));
    // The item is written and its print request waits: end the session's attachment only.
    server.db().execute("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID in ("
                        "select MON$ATTACHMENT_ID from MON$STATEMENTS where MON$STATE = 1 "
                        "and MON$SQL_TEXT starting with 'insert into PDA_PRINT(ID')");
    try {
        call.get();
        ADD_FAILURE() << "the call succeeded on an attachment that was ended";
    } catch (const client::RemoteCallError& e) {
        EXPECT_EQ(e.code(), -32000);
        EXPECT_NE(std::string(e.what()).find("shutdown"), std::string::npos) << e.what();
    }
    blocker.release();
    EXPECT_EQ(
        scalar(server, "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table}), 0);
    EXPECT_EQ(scalar(server, "select count(*) from PDA_PRINT where ID = ?", {table}), 0);

    // The session's next call attaches again and works.
    t.call("TServerMethods1.Insert_Mt", insertMt(table, 2));
    EXPECT_EQ(
        scalar(server, "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table}), 1);
    EXPECT_EQ(scalar(server, "select count(*) from PDA_PRINT where ID = ?", {table}), 1);
    EXPECT_EQ(server.window().captions(), 2u);
}

TEST(BrokenAttachment, RecordsBeingReadInPagesAreLostClearlyThenReadFromTheFirst) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small));
    struct Case {
        std::string name;
        bool otherCallFirst; // another call of the session meets the broken attachment first
    };
    for (const Case& c :
         {Case{"the next page meets it", false}, Case{"another call meets it first", true}}) {
        SCOPED_TRACE(c.name);
        auto t = server.terminal();
        const auto first = records(t, "dspObservacoes", 1);
        ASSERT_EQ(first.at("RecsOut"), 1);
        endSessionAttachments(server);
        if (c.otherCallFirst) {
            EXPECT_EQ(records(t, "dspClasses", -1).at("RecsOut"), 3);
        }
        try {
            records(t, "dspObservacoes", 1);
            ADD_FAILURE() << "the next page came from a new attachment";
        } catch (const client::RemoteCallError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The database connection was lost while the records of dspObservacoes "
                      "were being read, and the rest of them went with it. Read them again "
                      "from the first record.");
        }
        // The next request starts over.
        const auto again = records(t, "dspObservacoes", 1);
        EXPECT_EQ(firstRow(again), firstRow(first));
        EXPECT_EQ(records(t, "dspObservacoes", -1).at("RecsOut"), 2);
    }
    // Asking to start over is no continuation: it just works.
    auto t = server.terminal();
    records(t, "dspObservacoes", 1);
    endSessionAttachments(server);
    EXPECT_EQ(records(t, "dspObservacoes", 5, 2).at("RecsOut"), 3);
}

} // namespace
} // namespace zelta::reliability
