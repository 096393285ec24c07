/*
 * Tests how Config.ini settings are read. A parameterized suite feeds readSettingsFile one file
 * per case and checks the IP, the path, the combined "ip:path" address and the password, with no
 * file problem reported. Absent or unreadable files must give the defaults plus a problem text.
 * SharedSettings must hand out an empty record until load, then a fixed record that later file
 * edits do not reach, and report database settings only once loaded. A copied probe program run in
 * a child process and lock-folder checks run in forked children keep working-directory,
 * environment and account changes out of the test process.
 */
#include "app/Settings.h"
#include "platform/EngineLockFolder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zelta::app::readSettingsFile;
using zelta::app::SettingsRecord;
using zelta::app::SharedSettings;
using zelta::testing::TempDir;

namespace {

const std::string defaultPath = "C:\\ZeltaCardel\\DB_ZeltaCardel.FDB";

// One file's content and the values it must yield; what becomes the test's name, so no two cases
// may give the same name once their non-alphanumeric characters turn into underscores. password is
// empty unless a case names it.
struct FileCase {
    const char* what;
    std::string content;
    std::string ip;
    std::string path;
    std::string password = "";
};

class SettingsFileTest : public testing::TestWithParam<FileCase> {};

// Each case writes into its own temporary folder; serverAddress is always ip + ":" + path, so
// "both empty" expects just ":".
TEST_P(SettingsFileTest, ReadsValues) {
    const auto& c = GetParam();
    TempDir dir;
    auto file = dir.write("Config.ini", c.content);
    auto record = readSettingsFile(file);
    EXPECT_EQ(record.serverIP, c.ip);
    EXPECT_EQ(record.databasePath, c.path);
    EXPECT_EQ(record.serverAddress, c.ip + ":" + c.path);
    EXPECT_EQ(record.databasePassword, c.password);
    EXPECT_EQ(record.fileProblem, "");
}

// The longest value kept whole: the cases after it keep 2047 characters and cut 2050 back to 2047.
const std::string long2047(2047, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    testing::Values(
        FileCase{"both keys", "[IPSERV]\r\nIP=10.1.1.5\r\nSERVIDOR=/srv/db.fdb\r\n", "10.1.1.5",
                 "/srv/db.fdb"},
        FileCase{"lower case names", "[ipserv]\nip=10.1.1.5\nservidor=/srv/db.fdb\n", "10.1.1.5",
                 "/srv/db.fdb"},
        FileCase{"empty file", "", "127.0.0.1", defaultPath},
        FileCase{"other section only", "[OTHER]\nIP=10.0.0.1\nSERVIDOR=x\n", "127.0.0.1",
                 defaultPath},
        FileCase{"keys before the section", "IP=10.0.0.1\n[IPSERV]\nSERVIDOR=x\n", "127.0.0.1",
                 "x"},
        FileCase{"keys in a later section", "[IPSERV]\nIP=1.2.3.4\n[X]\nSERVIDOR=y\n", "1.2.3.4",
                 defaultPath},
        FileCase{"empty path keeps empty", "[IPSERV]\nSERVIDOR=\n", "127.0.0.1", ""},
        FileCase{"both empty", "[IPSERV]\nIP=\nSERVIDOR=\n", "", ""},
        FileCase{"blanks and tabs around", "[IPSERV]\nIP = \t 10.0.0.9 \t\nSERVIDOR=\t/a b.fdb  \n",
                 "10.0.0.9", "/a b.fdb"},
        FileCase{"control characters trimmed", "[IPSERV]\nSERVIDOR=\x01\x1f/db\x7f\x02\n",
                 "127.0.0.1", "/db\x7f"},
        FileCase{"double quotes", "[IPSERV]\nSERVIDOR=\"  /q.fdb \"\n", "127.0.0.1", "/q.fdb"},
        FileCase{"single quotes", "[IPSERV]\nIP='1.1.1.1'\n", "1.1.1.1", defaultPath},
        FileCase{"unmatched quotes stay", "[IPSERV]\nIP=\"1.1.1.1'\nSERVIDOR=\"x\n", "\"1.1.1.1'",
                 "\"x"},
        FileCase{"value after the first equals sign", "[IPSERV]\nSERVIDOR=a=b=c\n", "127.0.0.1",
                 "a=b=c"},
        FileCase{"first occurrence wins", "[IPSERV]\nIP=1.1.1.1\nIP=2.2.2.2\n", "1.1.1.1",
                 defaultPath},
        FileCase{"section header with blanks", "  [ IPServ ]  \r\n  Ip=5.5.5.5\r\n", "5.5.5.5",
                 defaultPath},
        FileCase{"no final line end", "[IPSERV]\nIP=9.9.9.9", "9.9.9.9", defaultPath},
        FileCase{"byte-order mark", "\xEF\xBB\xBF[IPSERV]\nSERVIDOR=/d\xC3\xA1.fdb\n", "127.0.0.1",
                 "/d\xC3\xA1.fdb"},
        FileCase{"Windows-1252 file", "[IPSERV]\nSERVIDOR=C:\\Jo\xE3o\\\x80.fdb\n", "127.0.0.1",
                 "C:\\Jo\xC3\xA3o\\\xE2\x82\xAC.fdb"},
        FileCase{"2047 characters kept", "[IPSERV]\nSERVIDOR=" + long2047 + "\n", "127.0.0.1",
                 long2047},
        FileCase{"longer values cut to 2047", "[IPSERV]\nSERVIDOR=" + long2047 + "XYZ\n",
                 "127.0.0.1", long2047},
        FileCase{"cut counts characters, not bytes",
                 "[IPSERV]\nSERVIDOR=" + std::string(2046, 'a') + "\xC3\xA1\xC3\xA1\n", "127.0.0.1",
                 std::string(2046, 'a') + "\xC3\xA1"},
        FileCase{"password", "[IPSERV]\nSENHA= \"s3cr=t\" \n", "127.0.0.1", defaultPath, "s3cr=t"}),
    [](const auto& info) {
        // Builds the case name from what, turning each character that is not a letter or digit
        // into '_', e.g. "2047 characters kept" gives "2047_characters_kept", since gtest accepts
        // only such names.
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Besides the defaults, reading must leave the folder as it was: the last check fails if
// readSettingsFile creates the file it did not find.
TEST(SettingsFile, MissingFileGivesDefaultsAndIsNotCreated) {
    TempDir dir;
    auto record = readSettingsFile(dir.path() / "Config.ini");
    EXPECT_EQ(record.serverIP, "127.0.0.1");
    EXPECT_EQ(record.databasePath, defaultPath);
    EXPECT_EQ(record.serverAddress, "127.0.0.1:" + defaultPath);
    EXPECT_EQ(record.databasePassword, "");
    EXPECT_EQ(record.fileProblem, "not found"); // the log warns of the defaults taken
    EXPECT_FALSE(fs::exists(dir.path() / "Config.ini"));
}

TEST(SettingsFile, UnreadableFileGivesDefaults) {
    TempDir dir;
    fs::create_directory(dir.path() / "Config.ini"); // a folder where the file should be
    auto record = readSettingsFile(dir.path() / "Config.ini");
    EXPECT_EQ(record.serverAddress, "127.0.0.1:" + defaultPath);
    // A folder opens but cannot be read as a file, so this gives "cannot be read" rather than "not
    // found", keeping the two problem texts apart.
    EXPECT_EQ(record.fileProblem, "cannot be read");
}

// Before load, current() is not null but holds empty fields, not the defaults; the pointer kept in
// before must keep that empty record after load.
TEST(SharedSettings, EmptyUntilLoadedThenFixed) {
    TempDir dir;
    auto file = dir.write("Config.ini", "[IPSERV]\nIP=1.2.3.4\nSERVIDOR=/x.fdb\n");
    SharedSettings settings;
    auto before = settings.current();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->serverAddress, "");
    EXPECT_EQ(before->databasePath, "");
    EXPECT_EQ(before->serverIP, "");
    settings.load(file);
    // Rewriting the file after load shows the record is read once at load, not again on each
    // current() call.
    dir.write("Config.ini", "[IPSERV]\nIP=9.9.9.9\n");
    EXPECT_EQ(settings.current()->serverAddress, "1.2.3.4:/x.fdb");
    EXPECT_EQ(before->serverAddress, "") << "a record once handed out never changes";
}

// What the sessions read: nothing while not loaded, then the path and the password (SENHA).
// (Readers on other threads need no test of their own: the record is replaced whole, under
// the settings' lock.)
TEST(SharedSettings, HandTheSessionsNothingUntilLoadedThenTheDatabaseAndItsPassword) {
    struct Case {
        const char* file;
        const char* path;
        const char* password;
    };
    const Case cases[] = {
        {"[IPSERV]\nIP=1.2.3.4\nSERVIDOR=/x.fdb\nSENHA=s3nh@\n", "/x.fdb", "s3nh@"},
        {"[IPSERV]\nIP=1.2.3.4\nSERVIDOR=db:/y.fdb\n", "db:/y.fdb", ""},
        // Loaded though empty: the defaults, and the sessions are told it is loaded.
        {"", "C:\\ZeltaCardel\\DB_ZeltaCardel.FDB", ""},
    };
    // A fresh SharedSettings per case, so the check that nothing is handed out before load cannot
    // see an earlier case's load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        auto file = dir.write("Config.ini", c.file);
        SharedSettings settings;
        EXPECT_FALSE(settings.databaseSettings().has_value());
        settings.load(file);
        const auto loaded = settings.databaseSettings();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->databasePath, c.path);
        EXPECT_EQ(loaded->databasePassword, c.password);
    }
}

// Runs program with no arguments in workingDir and returns all it wrote to stdout. In the child,
// the pipe's write end becomes stdout and both original ends are closed; exit 126 means chdir
// failed, 127 that exec failed, and either fails the exit-status check.
std::string runAndCapture(const fs::path& program, const fs::path& workingDir) {
    std::array<int, 2> out{};
    if (pipe(out.data()) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(workingDir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end-of-file and the loop would
    // hang after the child exits.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Stops at end-of-file (0) or on an error (negative).
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

// The file beside the executable counts, never the one in the working directory.
TEST(SharedSettings, LoadsConfigBesideTheExecutable) {
    TempDir programDir;
    TempDir workDir;
    auto program = programDir.path() / "probe";
    // The copy sits alone in a fresh folder, so at first no Config.ini lies beside it.
    fs::copy_file(ZELTA_SETTINGS_PROBE, program);
    workDir.write("Config.ini", "[IPSERV]\nIP=6.6.6.6\nSERVIDOR=/wrong.fdb\n");

    // Only the working directory holds a file, so the defaults must come out, the password line
    // stays empty, and no file appears beside the program.
    EXPECT_EQ(runAndCapture(program, workDir.path()),
              "127.0.0.1\n" + defaultPath + "\n127.0.0.1:" + defaultPath + "\n\n");
    EXPECT_FALSE(fs::exists(programDir.path() / "Config.ini"));

    // CRLF line ends here also exercise line-end handling for the file found beside the
    // executable.
    programDir.write("Config.ini", "[IPSERV]\r\nIP=10.9.8.7\r\nSERVIDOR=/right.fdb\r\n");
    EXPECT_EQ(runAndCapture(program, workDir.path()),
              "10.9.8.7\n/right.fdb\n10.9.8.7:/right.fdb\n\n");
}

// A local database with a lock folder this account may not write is found at start, before a
// terminal's first call fails on it. Run as an account of no rights (root may write anything).
TEST(EngineLockFolder, OnlyALocalDatabaseWithALockFolderThisAccountMayNotWrite) {
    // closed keeps only the owner's read and search rights, so an account of no rights cannot
    // create entries in it; the parent folder is opened fully so the child can still reach both
    // folders after changing account.
    TempDir dir;
    const auto closed = dir.path() / "closed", open = dir.path() / "open";
    fs::create_directory(closed);
    fs::create_directory(open);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(open, fs::perms::all);
    fs::permissions(dir.path(), fs::perms::all);
    struct Case {
        fs::path lockFolder;
        std::string database;
        bool unusable;
    };
    const std::vector<Case> cases = {
        {closed, "/srv/zelta.fdb", true},
        {closed, "localhost:/srv/zelta.fdb", false}, // the Firebird server's folder counts
        {closed, "C:\\ZeltaCardel\\DB_ZeltaCardel.FDB", false}, // host "C" to Firebird
        {open, "/srv/zelta.fdb", false},
        {dir.path() / "missing", "/srv/zelta.fdb", false}, // the engine makes it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockFolder.string() + " " + c.database);
        // One child per case: setenv and setuid would otherwise change the whole test process, and
        // a dropped account cannot be taken back.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only root changes account; if that fails the child exits 2, a code no case expects.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            setenv("FIREBIRD_LOCK", c.lockFolder.c_str(), 1);
            const auto found = zelta::platform::unusableEngineLockFolder(c.database);
            // 0 means nothing was found, 1 that the configured folder was reported, 3 that some
            // other folder was; only 0 and 1 can pass.
            _exit(found ? (*found == c.lockFolder ? 1 : 3) : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.unusable ? 1 : 0);
    }
}

// The directory must end in '/' so a file name can be appended directly, as the check does with
// this test binary's own name.
TEST(SharedSettings, ExecutableDirectoryEndsWithSeparator) {
    auto dir = zelta::app::executableDirectory().string();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::exists(dir + "zelta_settings_test"));
}

} // namespace
