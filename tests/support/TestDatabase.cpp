/*
 * Makes throwaway Firebird databases by running isql-fb and gfix as child processes through
 * runProcess, then reads them back through the firebird layer. create runs three steps in order:
 * CREATE DATABASE in one isql script, gfix to switch writes to async, then a second isql session
 * that loads the schema, the seed and the extra SQL and commits. embedded and onServer pick the
 * path, the local file and the password. The destructor removes the file, or drops the database on
 * the server when there is no file. query, scalar and execute each open an attachment of their
 * own.
 */
#include "tests/support/TestDatabase.h"

#include "tests/support/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace zelta::test {

namespace fs = std::filesystem;

namespace {

// The process id plus a random 64-bit number keeps names from parallel test processes, and from
// repeated calls in one process, from clashing in practice.
std::string uniqueName() {
    std::random_device random;
    std::uniform_int_distribution<std::uint64_t> digits;
    return "zelta-test-" + std::to_string(getpid()) + "-" + std::to_string(digits(random));
}

// Makes an SQL string literal by doubling each quote: O'Neil becomes 'O''Neil'.
std::string sqlString(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// A temporary file (a script, a password, a generated seed), removed when it goes.
class TempFile {
public:
    // Only names a path in the temp directory; the file exists once text is written or a child
    // process writes it, as make-seed does for the Demo seed.
    explicit TempFile(const std::string& suffix)
        : path_(fs::temp_directory_path() / (uniqueName() + suffix)) {}
    TempFile(const std::string& suffix, const std::string& text) : TempFile(suffix) {
        std::ofstream out(path_);
        // Only its owner reads it: it may hold the test password.
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        out << text;
        out.close();
        // Checked after close, so a failed final flush is caught as well.
        if (!out)
            throw std::runtime_error("Cannot write " + path_.string());
    }
    ~TempFile() {
        // Errors are ignored so the destructor never throws; a file that was never made is simply
        // not there.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

ProcessResult runIsql(const std::string& script) {
    TempFile file(".sql", script);
    // -b makes isql stop at the first error with a nonzero exit code, which every caller checks.
    // The script file outlives the run because `file` lives until the process has been waited for.
    return runProcess({ZELTA_ISQL, "-q", "-b", "-i", file.path()});
}

// The isql lines that load `seed`; the Demo data is generated into `generated` first.
std::string seedScript(Seed seed, const TempFile& generated) {
    const std::string source = ZELTA_SOURCE_DIR;
    switch (seed) {
    case Seed::Schema:
        // No seed lines; the schema itself is loaded by create.
        return {};
    case Seed::Small:
        return "INPUT " + sqlString(source + "/tests/support/small-seed.sql") + ";\n";
    case Seed::Demo: {
        const auto made = runProcess({source + "/demo/make-seed", generated.path()});
        if (made.exitCode != 0)
            throw std::runtime_error("demo/make-seed failed:\n" + made.output);
        return "INPUT " + sqlString(generated.path()) + ";\n";
    }
    }
    // Reached only for a value outside the enum.
    return {};
}

std::string credentials(const std::string& password) {
    // The password clause is left out when it is empty, as for embedded databases, giving " USER
    // 'DUZADAD'".
    std::string text = " USER " + sqlString(TestDatabase::user);
    if (!password.empty())
        text += " PASSWORD " + sqlString(password);
    return text;
}

} // namespace

TestDatabase::TestDatabase(std::string path, std::string file, std::string password)
    : path_(std::move(path)), file_(std::move(file)), password_(std::move(password)) {}

// The moved-from object keeps an empty path, so its destructor does nothing.
TestDatabase::TestDatabase(TestDatabase&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::exchange(other.file_, {})),
      password_(std::exchange(other.password_, {})) {}

TestDatabase TestDatabase::create(std::string path, std::string file, std::string password,
                                  Seed seed, const std::string& extraSql) {
    // Declared first so the generated seed file lasts until create returns, past the isql run that
    // INPUTs it.
    TempFile generatedSeed("-seed.sql");
    const std::string seedInput = seedScript(seed, generatedSeed);
    // From here on the object removes the database, whatever happens next.
    TestDatabase db(std::move(path), std::move(file), std::move(password));
    const auto fail = [&](const ProcessResult& result) {
        return std::runtime_error("Cannot make the test database " + db.path_ + ":\n" +
                                  result.output);
    };
    // Nothing is connected yet, so this script creates the database alone; the schema comes in a
    // later session.
    auto result = runIsql("CREATE DATABASE " + sqlString(db.path_) + credentials(db.password_) +
                          " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n");
    if (result.exitCode != 0)
        throw fail(result);
    // Without a disk flush on every commit, making a test database is several times faster.
    std::optional<TempFile> passwordFile;
    // gfix takes the password from a file rather than from its argument list.
    std::vector<std::string> gfix = {ZELTA_GFIX, "-write", "async", db.path_, "-user", user};
    if (!db.password_.empty()) {
        passwordFile.emplace(".pw", db.password_);
        gfix.insert(gfix.end(), {"-fetch_password", passwordFile->path()});
    }
    if (result = runProcess(gfix); result.exitCode != 0)
        throw fail(result);
    // One session loads schema, seed and extra SQL and then commits; with -b an error stops the
    // script before the COMMIT.
    result = runIsql("SET NAMES UTF8;\nCONNECT " + sqlString(db.path_) + credentials(db.password_) +
                     ";\nINPUT " + sqlString(std::string(ZELTA_SOURCE_DIR) + "/demo/schema.sql") +
                     ";\n" + seedInput + extraSql + "\nCOMMIT;\n");
    if (result.exitCode != 0)
        throw fail(result);
    return db;
}

TestDatabase TestDatabase::embedded(Seed seed, const std::string& extraSql) {
    const std::string file = (fs::temp_directory_path() / (uniqueName() + ".fdb")).string();
    // The path and the file are the same, so the destructor deletes the file instead of dropping
    // through isql.
    return create(file, file, {}, seed, extraSql);
}

TestDatabase TestDatabase::onServer(Seed seed, const std::string& extraSql) {
    // The server is probed first, so a missing server gives ServerUnavailable before any child
    // process runs.
    if (auto reason = serverUnavailableReason())
        throw ServerUnavailable(*reason);
    const auto server = localServer();
    const std::string path = "127.0.0.1/" + std::to_string(server.port) + ":" +
                             server.databaseFolder + "/" + uniqueName() + ".fdb";
    return create(path, {}, serverPassword(), seed, extraSql);
}

TestDatabase::~TestDatabase() {
    if (path_.empty())
        return;
    // A local file is removed directly.
    if (!file_.empty()) {
        std::error_code ignored;
        fs::remove(file_, ignored);
        return;
    }
    // Any failure is swallowed because a destructor must not throw; the exit code of the drop
    // script is not checked either.
    try {
        runIsql("CONNECT " + sqlString(path_) + credentials(password_) + ";\nDROP DATABASE;\n");
    } catch (...) {
        // Left behind in the server's folder; nothing else depends on it.
    }
}

firebird::AttachmentParams TestDatabase::params() const {
    firebird::AttachmentParams params;
    params.database = path_;
    params.user = user;
    params.password = password_;
    return params;
}

// The attachment lives only for this call, so each call sees what other attachments have
// committed.
std::vector<Row> TestDatabase::query(const std::string& sql, const Row& params) const {
    firebird::Attachment attachment(this->params());
    auto statement = attachment.prepare(sql);
    std::vector<Row> rows;
    if (!statement.returnsRows()) {
        // A statement without a cursor may still return one output row, as EXECUTE PROCEDURE can;
        // an empty row means there was none and is dropped.
        auto row = statement.execute(params);
        if (!row.empty())
            rows.push_back(std::move(row));
        return rows;
    }
    auto cursor = statement.open(params);
    while (auto row = cursor.next())
        rows.push_back(std::move(*row));
    return rows;
}

firebird::Value TestDatabase::scalar(const std::string& sql, const Row& params) const {
    const auto rows = query(sql, params);
    // Null covers both no rows and a row without columns.
    if (rows.empty() || rows.front().empty())
        return firebird::Null{};
    return rows.front().front();
}

void TestDatabase::execute(const std::string& sql, const Row& params) const {
    // Any rows are discarded.
    query(sql, params);
}

std::string serverPassword() {
    const char* fromEnvironment = std::getenv("ZELTA_TEST_FB_PASSWORD");
    // An empty variable counts as unset.
    return fromEnvironment && *fromEnvironment ? fromEnvironment : "zelta-test";
}

LocalServer localServer() {
    LocalServer server;
    const char* fromEnvironment = std::getenv("ZELTA_TEST_FB_PORT");
    if (fromEnvironment && *fromEnvironment) {
        char* end = nullptr;
        const long port = std::strtol(fromEnvironment, &end, 10);
        // `end` must reach the terminator, so "3051x" is refused; the range check refuses "80" and
        // "70000".
        if (*end != '\0' || port < 1024 || port > 65535)
            throw std::runtime_error(std::string("ZELTA_TEST_FB_PORT must be a port number from "
                                                 "1024 to 65535, not '") +
                                     fromEnvironment + "'");
        server.port = static_cast<int>(port);
    }
    // For port 3051 this gives "/tmp/zelta-firebird-3051/databases".
    server.databaseFolder = "/tmp/zelta-firebird-" + std::to_string(server.port) + "/databases";
    return server;
}

std::optional<std::string> serverUnavailableReason() {
    const int port = localServer().port;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "cannot make a socket to reach the Firebird server";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The cast cannot truncate, because localServer only returns ports from 1024 to 65535 (3051 by
    // default).
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful TCP connect to the loopback port counts as available; the socket is closed
    // right after.
    const bool listening =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!listening)
        return "no Firebird server listens on 127.0.0.1:" + std::to_string(port) +
               " (start one with scripts/firebird-server start)";
    return std::nullopt;
}

void ServerDatabaseTest::SetUp() {
    if (auto reason = serverUnavailableReason())
        GTEST_SKIP() << *reason;
}

} // namespace zelta::test
