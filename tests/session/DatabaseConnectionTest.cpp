// Con1 and its before-connect step: when the session attaches, with what, and what the
// operator and the terminal see when it cannot.

#include "firebird/Error.h"
#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace zelta::tests {
namespace {

using Events = std::vector<std::string>;

const std::string guardBox = "message: Erro (error) Arquivo de dados não pôde ser localizado!";

// The list Con1BeforeConnect builds, as the attachment reads it: what it is made with.
firebird::AttachmentParams builtFor(const std::string& path, const std::string& password) {
    test::LiveSession live;
    live.settings.set({path, password});
    session::TServerMethods1 module(live.environment());
    module.Con1BeforeConnect();
    return session::DatabaseConnection::attachmentParams(module.Con1.params());
}

TEST(ConnectionParameters, RebuildsTheListWithoutConnecting) {
    for (std::string path : {std::string("C:\\ZeltaCardel\\DB_ZeltaCardel.FDB"),
                             std::string("/var/lib/zelta/Bar do Zé.fdb"),
                             std::string("db.example:/srv/data/zelta.fdb"), std::string()}) {
        SCOPED_TRACE(path);
        test::LiveSession live;
        live.settings.set({path, "s3nh@ secreta"});
        RecordingWindow& window = live.window;
        session::TServerMethods1 module(live.environment());

        module.Con1BeforeConnect(); // as a terminal calls it
        const auto first = module.Con1.params();
        EXPECT_EQ(window.events(), Events{"caption: ZeltaMobileServer -> " + path});
        EXPECT_FALSE(module.Con1.connected());

        module.Con1BeforeConnect(); // rebuilt, not appended to
        EXPECT_EQ(module.Con1.params(), first);
        EXPECT_EQ(window.events().size(), 2u);
    }
}

// The path and password of the settings as they are (a space, an accent, an @), the suite's
// user and dialect 3; no role.
TEST(ConnectionParameters, TheAttachmentTakesTheSettingsPathAndPassword) {
    struct Case {
        std::string path, password;
    };
    for (const Case& c : {Case{"/data/x.fdb", "pw"},
                          Case{"/var/lib/zelta/Bar do Zé.fdb", "s3nh@ secreta"}, Case{"", ""}}) {
        SCOPED_TRACE(c.path);
        const auto params = builtFor(c.path, c.password);
        EXPECT_EQ(params.database, c.path);
        EXPECT_EQ(params.user, "DUZADAD");
        EXPECT_EQ(params.password, c.password);
        EXPECT_EQ(params.role, "");
        EXPECT_EQ(params.sqlDialect, 3);
    }
}

// A call a moment before the settings load (the server listens before the window's first show
// reads them) waits for them and connects as any other: no box, no end of the program.
TEST(ConnectionParameters, ACallJustBeforeTheSettingsLoadWaitsForThem) {
    const auto db = test::TestDatabase::embedded();
    test::LiveSession starting;
    session::TServerMethods1 module(starting.environment());
    std::thread firstShow([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        starting.settings.set({db.path(), db.password()});
    });
    EXPECT_NO_THROW(module.Ativa_PDA(1, "10.0.0.1", 1));
    firstShow.join();
    EXPECT_EQ(starting.window.events(), Events{"caption: ZeltaMobileServer -> " + db.path()});
    EXPECT_TRUE(module.Con1.connected());
}

TEST(ConnectionParameters, SettingsNotLoadedHandBoxAndTerminateOverAndStillTryToConnect) {
    test::LiveSession notLoaded;
    RecordingWindow& window = notLoaded.window;
    session::TServerMethods1 module(notLoaded.environment());

    const Events attempt = {guardBox, "terminate", "caption: ZeltaMobileServer -> "};
    EXPECT_THROW(module.Ativa_PDA(1, "10.0.0.1", 1), firebird::DatabaseError);
    EXPECT_EQ(window.events(), attempt);
    const auto params = session::DatabaseConnection::attachmentParams(module.Con1.params());
    EXPECT_EQ(params.database, "");
    EXPECT_EQ(params.password, "");
    EXPECT_FALSE(module.Con1.connected());

    // Each attempt goes through the whole step again.
    EXPECT_THROW(module.CriaMC("", "a", "b", "1", "c"), firebird::DatabaseError);
    Events twice = attempt;
    twice.insert(twice.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(window.events(), twice);
}

TEST(ConnectionParameters, AFailingCaptionAsksToTerminateAndTheConnectStillGoesAhead) {
    struct CaptionFails : RecordingWindow {
        void setCaption(const std::string&) override { throw std::runtime_error("window gone"); }
    } window;
    test::LiveSession live;
    live.settings.set({"/data/zelta.fdb", ""});
    auto env = live.environment();
    env.window = &window;
    session::TServerMethods1 module(env);

    EXPECT_NO_THROW(module.Con1BeforeConnect());
    EXPECT_EQ(window.events(), Events{"terminate"});
    EXPECT_TRUE(module.Con1.params().empty()); // the list was not reached

    // The connect goes ahead with the list as it stands and fails with the database's error,
    // not the window's.
    try {
        module.Ativa_PDA(1, "10.0.0.1", 1);
        FAIL() << "attached without a database name";
    } catch (const firebird::DatabaseError&) {
    }
    EXPECT_EQ(window.events(), (Events{"terminate", "terminate"}));
}

class SessionConnection : public testing::Test {
protected:
    TestSession session;

    std::int64_t userAttachments() { return session.userAttachments(); }
};

TEST_F(SessionConnection, PreparesOnceAndStaysOpenForTheSession) {
    auto module = session.module();
    EXPECT_FALSE(module->Con1.connected());
    module->Ativa_PDA(1, "10.0.0.1", 1);
    module->Ativa_PDA(1, "10.0.0.1", 0);
    module->CriaMC("", "a", "Mesa", "1", "b");
    module->Ativa_PDA(2, "10.0.0.2", 1);
    EXPECT_TRUE(module->Con1.connected());
    EXPECT_EQ(session.window.events(),
              Events{"caption: ZeltaMobileServer -> " + session.databasePath()});
}

TEST_F(SessionConnection, ASessionThatOnlyEchoesNeverAttaches) {
    auto before = userAttachments();
    auto module = session.module();
    module->EchoString("abc");
    module->ReverseString("abc");
    EXPECT_FALSE(module->Con1.connected());
    EXPECT_EQ(userAttachments(), before);
    EXPECT_TRUE(session.window.events().empty());
}

TEST_F(SessionConnection, EachSessionHasItsOwnAttachmentUntilItEnds) {
    auto before = userAttachments();
    auto first = session.module();
    auto second = session.module();
    first->Ativa_PDA(1, "10.0.0.1", 1);
    second->Ativa_PDA(2, "10.0.0.2", 1);
    EXPECT_EQ(userAttachments(), before + 2);
    EXPECT_EQ(session.window.events().size(), 2u); // each sets the same caption

    first.reset();
    EXPECT_EQ(userAttachments(), before + 1);
    second->Ativa_PDA(2, "10.0.0.2", 0); // the other session is untouched
    second.reset();
    EXPECT_EQ(userAttachments(), before);
}

TEST_F(SessionConnection, ARemoteBeforeConnectCallNeverReconnects) {
    auto module = session.module();
    module->Ativa_PDA(1, "10.0.0.1", 1);
    auto* attachment = &module->Con1.attachment();
    auto before = userAttachments();

    session.settings.set({"/elsewhere/other.fdb", ""});
    module->Con1BeforeConnect();
    EXPECT_EQ(module->Con1.params()[12], "Database=/elsewhere/other.fdb");
    EXPECT_EQ(session.window.events().back(), "caption: ZeltaMobileServer -> /elsewhere/other.fdb");

    // The open connection keeps what it was opened with.
    module->Ativa_PDA(2, "10.0.0.2", 1);
    EXPECT_EQ(&module->Con1.attachment(), attachment);
    EXPECT_EQ(userAttachments(), before);
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_ATIVO"),
              firebird::Value(std::int64_t{2}));
}

TEST_F(SessionConnection, AFailedConnectReachesTheCallerAndTheNextCallTriesAgain) {
    auto notADatabase = session.databasePath() + ".txt";
    { std::ofstream(notADatabase) << "not a database\n"; }
    struct Case {
        std::string servidor;
        std::string inMessage; // a piece of the database's own message
    };
    const std::vector<Case> cases = {
        {session.databasePath() + ".missing", session.databasePath() + ".missing"},
        {notADatabase, notADatabase},
        {"127.0.0.1/1:/tmp/zelta-nowhere.fdb", "127.0.0.1"}, // no server listens there
    };
    // The log hears of each failed connect as such, by the database's name: a network error
    // while connecting is no lost attachment.
    struct Recorded : session::DatabaseEvents {
        void attachFailed(const std::string& database, std::string_view) override {
            lines.push_back("failed " + database);
        }
        void attachmentLost(const std::string& database, std::string_view) override {
            lines.push_back("lost " + database);
        }
        std::vector<std::string> lines;
    } events;
    auto environment = session.environment();
    environment.databaseEvents = &events;
    auto module = std::make_unique<session::TServerMethods1>(environment);
    Events expectedLog;
    std::size_t attempts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.servidor);
        session.settings.set({c.servidor, ""});
        for (int call = 0; call < 2; ++call) {
            try {
                module->Ativa_PDA(1, "10.0.0.1", 1);
                ADD_FAILURE() << "attached";
            } catch (const firebird::DatabaseError& e) {
                EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
            }
            EXPECT_FALSE(module->Con1.connected());
            EXPECT_EQ(session.window.events().size(), ++attempts); // the step ran before each
            expectedLog.push_back("failed " + c.servidor);
        }
        EXPECT_EQ(events.lines, expectedLog);
        EXPECT_EQ(module->EchoString("ok"), "ok - Port: 211"); // the session goes on
    }
    std::filesystem::remove(notADatabase);

    session.settings.set({session.databasePath(), ""});
    module->Ativa_PDA(1, "10.0.0.1", 1);
    EXPECT_TRUE(module->Con1.connected());
    EXPECT_EQ(session.window.events().size(), attempts + 1);
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_ATIVO"),
              firebird::Value(std::int64_t{1}));
}

// Through the local Firebird server, as the suite's installations attach: the password comes
// from the settings.
class OnFirebirdServer : public test::ServerDatabaseTest {};

TEST_F(OnFirebirdServer, AttachesWithThePasswordOfTheSettingsAndNeverShowsIt) {
    TestSession session(TestSession::Access::Server);
    const auto password = session.db().password();
    ASSERT_FALSE(password.empty());
    auto module = session.module();
    module->CriaMC("", "Cliente", "Mesa 1", "3", "Ana");
    auto table = std::get<std::int64_t>(session.db().scalar("select CODIGO from MESAS_ABERTAS"));
    module->Insert_Mt(1, static_cast<std::int32_t>(table), "1", "Coca-Cola Lata", 1, "", 3, "Ana",
                      "10.0.0.5", 0);
    EXPECT_EQ(module->Con1.params()[14], "Password=" + password);
    EXPECT_EQ(session.db().scalar("select count(*) from MESAS_ITENS"),
              firebird::Value(std::int64_t{1}));
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_PRINT"),
              firebird::Value(std::int64_t{1}));
    EXPECT_EQ(session.userAttachments(), 1);
    EXPECT_EQ(session.window.events(),
              Events{"caption: ZeltaMobileServer -> " + session.databasePath()});
}

TEST_F(OnFirebirdServer, AWrongPasswordReachesTheCallerAndTheNextCallTriesAgain) {
    TestSession session(TestSession::Access::Server);
    auto module = session.module();
    for (std::string wrong : {"wrong-password", ""}) {
        SCOPED_TRACE(wrong);
        session.settings.set({session.databasePath(), wrong});
        try {
            module->Ativa_PDA(1, "10.0.0.1", 1);
            ADD_FAILURE() << "attached with a wrong password";
        } catch (const firebird::DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
            if (!wrong.empty()) {
                EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(module->Con1.connected());
    }
    session.settings.set({session.databasePath(), session.db().password()});
    module->Ativa_PDA(1, "10.0.0.1", 1);
    EXPECT_EQ(session.db().scalar("select count(*) from PDA_ATIVO"),
              firebird::Value(std::int64_t{1}));
    // The window saw the path and nothing else: three captions, no password.
    const auto caption = "caption: ZeltaMobileServer -> " + session.databasePath();
    EXPECT_EQ(session.window.events(), (Events{caption, caption, caption}));
}

// The operator's log hears of every attach and failed attach, named by the database, and
// never of the password.
TEST_F(OnFirebirdServer, AttachesAndFailedAttachesAreReportedWithoutThePassword) {
    struct Recorded : session::DatabaseEvents {
        void attached(const std::string& database) override {
            lines.push_back("attached " + database);
        }
        void attachFailed(const std::string& database, std::string_view message) override {
            lines.push_back("failed " + database + ": " + std::string(message));
        }
        std::vector<std::string> lines;
    } events;
    TestSession session(TestSession::Access::Server);
    auto env = session.environment();
    env.databaseEvents = &events;
    session::TServerMethods1 module(env);

    session.settings.set({session.databasePath(), "wrong-password"});
    EXPECT_THROW(module.Ativa_PDA(1, "10.0.0.1", 1), firebird::DatabaseError);
    session.settings.set({session.databasePath(), session.db().password()});
    module.Ativa_PDA(1, "10.0.0.1", 1);
    module.Ativa_PDA(1, "10.0.0.1", 0); // the open attachment: nothing new to report

    ASSERT_EQ(events.lines.size(), 2u);
    EXPECT_EQ(events.lines[0].rfind("failed " + session.databasePath() + ": ", 0), 0u);
    EXPECT_NE(events.lines[0].find("password"), std::string::npos); // the database's own text
    EXPECT_EQ(events.lines[1], "attached " + session.databasePath());
    // (The test server's password is part of the test databases' names: the wrong one shows
    // that no password is passed on.)
    for (const auto& line : events.lines)
        EXPECT_EQ(line.find("wrong-password"), std::string::npos) << line;
}

} // namespace
} // namespace zelta::tests
