#pragma once
// Fresh Firebird databases for tests, made from the demo schema (demo/schema.sql), and a way to
// look at their rows through the firebird/ layer.
//
// Embedded (a temporary file, no server, no password):
//
//     auto db = zelta::test::TestDatabase::embedded(zelta::test::Seed::Small);
//     settings.SERVIDOR = db.path();            // the file path
//     ... run the code under test ...
//     EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PDA_ATIVO WHERE NR = ?", {std::int64_t{7}}),
//               firebird::Value{std::int64_t{2}});
//
// On the local Firebird server (scripts/firebird-server start), as "127.0.0.1/PORT:/tmp/...":
//
//     class MyServerTest : public zelta::test::ServerDatabaseTest {};  // skips without a server
//     TEST_F(MyServerTest, Attaches) { auto db = createOnServer(); ... db.password() ... }
//
// or, in any test body, before TestDatabase::onServer():
//
//     if (auto reason = zelta::test::serverUnavailableReason())
//         GTEST_SKIP() << *reason;
//
// Each database is its own file, removed (or dropped on the server) when the object goes, so
// tests run in parallel. The embedded engine locks a file to one process: code under test in
// this process and the helpers below can share it; another process (a program started by the
// test, isql-fb) cannot while this process has it open: use the server for that.
//
// Seed::Small (tests/support/small-seed.sql) holds, among others: classes 1-3; products
// COD_ESTOQUE '1' to '7' (1 "Coca-Cola Lata" 5.50, 2 "Pão de Queijo" 4.00, 3 "Feijoada
// Completa" 59.90 with a picture, 4 "Café Expresso" price 0, 5 "Água sem Gás" no price,
// 6 "Taxa de Rolha" hidden from the menu, 7 "Caipirinha de Limão" 18.00); employees
// (SENHA/COD_FUNC) '1234'/101 "Maria da Silva", 'abc'/102 "João Pereira", null/103; remarks 1-3;
// one CONFIG row with V_MESA and CT_MESA_FINAL null; cash registers 1 (closed) and 2 (open);
// open table "10" (CODIGO 1) with three items; terminal 7 bound to "10.0.0.21".
// Seed::Demo is the full demo data of demo/make-demo-db (thousands of products: slower).

#include "firebird/Attachment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelta::test {

enum class Seed {
    Schema, // tables and procedure, no rows
    Small,  // Schema + tests/support/small-seed.sql
    Demo,   // Schema + the demo data
};

using Row = std::vector<firebird::Value>;

// The local Firebird server is not running (or refuses the test user).
class ServerUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TestDatabase {
public:
    // `extraSql` (isql statements ending in ";") runs after the seed, e.g. to drop a table.
    static TestDatabase embedded(Seed seed = Seed::Schema, const std::string& extraSql = {});
    // Throws ServerUnavailable with the reason when the server cannot be used.
    static TestDatabase onServer(Seed seed = Seed::Schema, const std::string& extraSql = {});

    ~TestDatabase();
    TestDatabase(TestDatabase&& other) noexcept;
    TestDatabase& operator=(TestDatabase&&) = delete;
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // What goes into SERVIDOR: a file path, or
    // "127.0.0.1/PORT:/tmp/zelta-firebird-PORT/databases/NAME.fdb".
    const std::string& path() const { return path_; }
    // Empty for embedded databases (none is needed).
    const std::string& password() const { return password_; }
    static constexpr const char* user = "DUZADAD";
    firebird::AttachmentParams params() const;

    // Runs one statement on a short-lived attachment of its own, auto-committed.
    std::vector<Row> query(const std::string& sql, const Row& params = {}) const;
    // The first column of the first row (Null when there is no row).
    firebird::Value scalar(const std::string& sql, const Row& params = {}) const;
    void execute(const std::string& sql, const Row& params = {}) const;

private:
    TestDatabase(std::string path, std::string file, std::string password);
    static TestDatabase create(std::string path, std::string file, std::string password, Seed seed,
                               const std::string& extraSql);

    std::string path_;
    std::string file_; // the local file of an embedded database
    std::string password_;
};

// The test user's password on the local server: ZELTA_TEST_FB_PASSWORD, or the fixed test
// password that scripts/firebird-server sets by default.
std::string serverPassword();

// Where the local server of scripts/firebird-server listens and keeps its databases: port
// $ZELTA_TEST_FB_PORT (default 3051), the same variable the script reads.
struct LocalServer {
    int port = 3051;
    std::string databaseFolder;
};
LocalServer localServer();

// Why the local server cannot be used, or nothing when it can.
std::optional<std::string> serverUnavailableReason();

// A fixture whose tests are skipped, with the reason, when the local server is not running.
class ServerDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    TestDatabase createOnServer(Seed seed = Seed::Schema, const std::string& extraSql = {}) {
        return TestDatabase::onServer(seed, extraSql);
    }
};

} // namespace zelta::test
