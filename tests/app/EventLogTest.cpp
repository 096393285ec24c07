// The operator's log: what each event writes (and never the password), one line per event
// whatever a terminal sent, the size cap with its rotated files, a file another account left,
// and a file that cannot be written, reported once on standard error while the log carries on
// there.

#include "app/EventLog.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelta::app::EventLog;
using zelta::app::EventLogOptions;
using zelta::app::SettingsRecord;
using zelta::testing::TempDir;
namespace fs = std::filesystem;

// getline drops each newline. A file that cannot be opened gives no lines.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads the whole file. A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns off the copy to standard error so that only the file is checked.
EventLogOptions fileOnly() {
    EventLogOptions o;
    o.toStandardError = false;
    return o;
}

// Standard error goes to a file for the scope's life.
class CapturedStandardError {
public:
    // stderr is flushed first so buffered text still goes to the old target. dup saves the
    // original descriptor, dup2 points descriptor 2 at the file, and the extra descriptor is then
    // closed.
    explicit CapturedStandardError(const fs::path& file) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStandardError() {
        // Flushed again so everything written inside the scope lands in the file before descriptor
        // 2 is restored.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST(EventLog, EachEventWritesOneLineAndNeverThePassword) {
    struct Case {
        std::function<void(EventLog&)> event;
        const char* level;
        const char* text;
    };
    const std::string peer = "192.168.0.31:50122";
    const std::vector<Case> cases = {
        {[](EventLog& l) { l.programStarting("2015.1.804.2"); }, "info",
         "ZeltaMobileServer 2015.1.804.2 starting (process "},
        {[](EventLog& l) { l.serverStarted(211); }, "info",
         "Server started on port 211, database not known until the settings load"},
        {[](EventLog& l) {
             // The record's fields, as the expectations show: the first is printed as IP, the
             // second as SERVIDOR, and the fourth, the password, only as "set" or "empty".
             l.settingsLoaded("/opt/zelta/Config.ini", {"10.0.0.2", "/srv/zelta.fdb",
                                                        "10.0.0.2:/srv/zelta.fdb", "s3nh@", ""});
         },
         "info",
         "Settings loaded from /opt/zelta/Config.ini: IP=10.0.0.2, SERVIDOR=/srv/zelta.fdb, "
         "SENHA set (not shown)"},
        {[](EventLog& l) {
             l.settingsLoaded("/x/Config.ini", {"127.0.0.1", "", "127.0.0.1:", "", ""});
         },
         "info", "Settings loaded from /x/Config.ini: IP=127.0.0.1, SERVIDOR=, SENHA empty"},
        // Without the file the operator learns which file was missed and what applies instead.
        {[](EventLog& l) {
             // A fifth field of "not found" turns the line into a warning that names the missed
             // file and then the defaults that apply.
             l.settingsLoaded(
                 "/opt/zelta/Config.ini",
                 {"127.0.0.1", "C:\\Z\\DB.FDB", "127.0.0.1:C:\\Z\\DB.FDB", "", "not found"});
         },
         "warning",
         "Settings file /opt/zelta/Config.ini not found: the defaults apply: IP=127.0.0.1, "
         "SERVIDOR=C:\\Z\\DB.FDB, SENHA empty"},
        {[&](EventLog& l) { l.terminalConnected(peer); }, "info",
         "Terminal 192.168.0.31:50122 connected"},
        {[&](EventLog& l) { l.terminalDisconnected(peer, 12340ms, 7); }, "info",
         "Terminal 192.168.0.31:50122 disconnected after 12.3 s and 7 calls"},
        {[&](EventLog& l) { l.terminalDisconnected(peer, 0ms, 1); }, "info",
         "Terminal 192.168.0.31:50122 disconnected after 0.0 s and 1 call"},
        {[&](EventLog& l) {
             l.errorReplied(peer, "TServerMethods1.Insert_Mt", -32000, "Tabela não encontrada");
         },
         "warning",
         "Terminal 192.168.0.31:50122: error reply to TServerMethods1.Insert_Mt: -32000 Tabela "
         "não encontrada"},
        {[&](EventLog& l) { l.errorReplied(peer, "", -32700, "Parse error: x"); }, "warning",
         "Terminal 192.168.0.31:50122: error reply to -: -32700 Parse error: x"},
        // Texts from outside stay on one line: a forged second line is escaped.
        {[&](EventLog& l) {
             // The forged newline, the carriage return and the escape byte are written as escapes,
             // so the text cannot start a line of its own.
             l.errorReplied(peer, "A\n2026-01-01 00:00:00.000 info    [1] fake", -32601,
                            "m\r\x1b[31m");
         },
         "warning",
         "error reply to A\\n2026-01-01 00:00:00.000 info    [1] fake: -32601 m\\r\\x1b[31m"},
        {[&](EventLog& l) { l.terminalVanished(peer, 125s, 3); }, "warning",
         "Terminal 192.168.0.31:50122 vanished without closing its connection; its session was "
         "ended after 125.0 s and 3 calls"},
        {[](EventLog& l) { l.reattached("db:/srv/zelta.fdb"); }, "warning",
         "Database attached again after the attachment was lost: db:/srv/zelta.fdb"},
        {[&](EventLog& l) { l.keptReplyAnswered(peer, "TServerMethods1.Insert_Mt"); }, "info",
         "Terminal 192.168.0.31:50122: retried call TServerMethods1.Insert_Mt answered with its "
         "kept reply"},
        {[&](EventLog& l) { l.sessionFailed(peer, "std::bad_alloc"); }, "error",
         "Terminal 192.168.0.31:50122: session ended by a failure of the server: std::bad_alloc"},
        {[&](EventLog& l) {
             l.connectionRefused(peer, "Too many connections from 192.168.0.31: at most 32");
         },
         "warning",
         "Terminal 192.168.0.31:50122: connection refused: Too many connections from "
         "192.168.0.31: at most 32"},
        {[&](EventLog& l) {
             l.connectionClosed(peer, "a request line was not completed within 60 s");
         },
         "warning",
         "Terminal 192.168.0.31:50122: connection closed by the server: a request line was not "
         "completed within 60 s"},
        {[](EventLog& l) {
             l.acceptFailed("Could not accept a connection: Too many open files. Retrying "
                            "every 100 ms.");
         },
         "error", "Could not accept a connection: Too many open files. Retrying every 100 ms."},
        {[](EventLog& l) { l.attached("/srv/zelta.fdb"); }, "info",
         "Database attached: /srv/zelta.fdb"},
        {[](EventLog& l) { l.attachFailed("/srv/zelta.fdb", "I/O error during \"open\""); },
         "warning", "Database attach failed: /srv/zelta.fdb: I/O error during \"open\""},
        {[](EventLog& l) {
             l.attachmentLost("db:/srv/zelta.fdb", "Error writing data to the connection.");
         },
         "warning",
         "Database attachment lost, the session's next call attaches again: db:/srv/zelta.fdb: "
         "Error writing data to the connection."},
        {[](EventLog& l) { l.noticeShown("Erro", "Arquivo de dados não pôde ser localizado!"); },
         "warning",
         "Notice shown to the operator: [Erro] Arquivo de dados não pôde ser localizado!"},
        // The employee's code and the address, never the password tried.
        {[](EventLog& l) { l.loginFailed("192.168.0.31", "101", 6, 2000ms); }, "warning",
         "Terminal 192.168.0.31: failed log-in for employee 101 (6 in a row from this address; "
         "its next attempt waits 2 s)"},
        {[](EventLog& l) { l.loginFailed("192.168.0.31", "101", 2, 0ms); }, "warning",
         "Terminal 192.168.0.31: failed log-in for employee 101 (2 in a row from this address)"},
        {[](EventLog& l) { l.loginSucceeded("192.168.0.31", "101"); }, "info",
         "Terminal 192.168.0.31: employee 101 logged in"},
        {[](EventLog& l) { l.terminateRequested(); }, "warning",
         "A session asked the program to end"},
        {[](EventLog& l) { l.startupFailed("starting the server", "Could not bind socket."); },
         "error", "Start-up failed while starting the server: Could not bind socket."},
        {[](EventLog& l) { l.engineLockFolderUnusable("/tmp/firebird", "/srv/zelta.fdb"); },
         "warning",
         "The database /srv/zelta.fdb opens inside this program, and its engine's lock folder "
         "/tmp/firebird may not be written by this account: every database call will fail. Add "
         "the account to group firebird"},
        {[](EventLog& l) { l.endRequested("the control window was closed"); }, "info",
         "Ending the program: the control window was closed"},
        {[](EventLog& l) { l.serverStopped(); }, "info", "Server stopped"},
        {[](EventLog& l) { l.programEnding(0); }, "info",
         "ZeltaMobileServer ending with exit status 0"},
    };
    // Each case gets a fresh folder. The log is destroyed at the end of its scope, so queued lines
    // are written out before the file is read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const fs::path file = dir.path() / "ZeltaMobileServer.log";
        {
            EventLog log(file, nullptr, fileOnly());
            ASSERT_TRUE(log.writesFile());
            c.event(log);
        }
        const auto lines = linesOf(file);
        ASSERT_EQ(lines.size(), 1u);
        // "2026-12-13 02:41:07.123 info    [4711] text"
        EXPECT_EQ(lines[0].find(std::string(c.level)), 24u) << lines[0];
        EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("s3nh@"), std::string::npos);
    }
}

// The log reads the shared settings each time the server starts. Before they load it says the
// database is unknown; after the load it names SERVIDOR, ends the line right there, and never
// writes the password.
TEST(EventLog, TheServerStartNamesTheDatabaseOnceTheSettingsAreLoaded) {
    TempDir dir;
    dir.write("Config.ini", "[IPSERV]\nSERVIDOR=db.local:/srv/zelta.fdb\nSENHA=s3nh@\n");
    zelta::app::SharedSettings settings;
    const fs::path file = dir.path() / "ZeltaMobileServer.log";
    {
        EventLog log(file, &settings, fileOnly());
        log.serverStarted(211);
        settings.load(dir.path() / "Config.ini");
        log.serverStarted(4211);
    }
    const auto text = readAll(file);
    EXPECT_NE(text.find("port 211, database not known until the settings load"), std::string::npos);
    EXPECT_NE(text.find("port 4211, database db.local:/srv/zelta.fdb\n"), std::string::npos);
    EXPECT_EQ(text.find("s3nh@"), std::string::npos);
}

// With a cap of 4096 bytes and two kept files, 400 lines overflow several times. Only the current
// file, .1 and .2 remain, each within the cap.
TEST(EventLog, TheFileRotatesAtItsCapAndKeepsItsOlderFiles) {
    TempDir dir;
    const fs::path file = dir.path() / "ZeltaMobileServer.log";
    EventLogOptions options = fileOnly();
    options.maxFileBytes = 4096;
    options.keptFiles = 2;
    {
        EventLog log(file, nullptr, options);
        for (int i = 0; i < 400; ++i)
            log.terminalConnected("10.0.0." + std::to_string(i % 250) + ":" + std::to_string(i));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ZeltaMobileServer.1.log", "ZeltaMobileServer.2.log",
                                               "ZeltaMobileServer.log"}));
    for (const auto& name : names)
        EXPECT_LE(fs::file_size(dir.path() / name), 4096u) << name;
    // The newest line is in the current file.
    EXPECT_NE(linesOf(file).back().find("Terminal 10.0.0.149:399 connected"), std::string::npos);
}

// A log file left by another account (a run as root) that this one may not write: in a folder
// it may write, the old file moves aside, kept as the newest old log, and a new one begins.
TEST(EventLog, AFileOfAnotherAccountMovesAsideAndANewFileBegins) {
    TempDir dir;
    const fs::path file = dir.path() / "ZeltaMobileServer.log";
    std::ofstream(file) << "left by another account\n";
    std::ofstream(dir.path() / "ZeltaMobileServer.1.log") << "older\n";
    // The file is made read-only for everybody, while the folder stays writable so another account
    // can move the file aside.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::all);
    // Root may write any file: the log is then opened by an account of no rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Running as root would write the read-only file anyway, so the child switches account
        // first and exits with 2 if it cannot.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        bool written = false;
        {
            EventLog log(file, nullptr, fileOnly());
            log.terminalConnected("10.0.0.9:1");
            written = log.writesFile();
        } // the queued line is written out
        // _exit reports whether the log still writes a file, and it skips the exit handlers and
        // stdio flushes inherited from the parent.
        _exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the log file was not written";
    EXPECT_NE(readAll(file).find("Terminal 10.0.0.9:1 connected"), std::string::npos);
    // The old file became .1, and the earlier .1 moved to .2.
    EXPECT_EQ(readAll(dir.path() / "ZeltaMobileServer.1.log"), "left by another account\n");
    EXPECT_EQ(readAll(dir.path() / "ZeltaMobileServer.2.log"), "older\n");
}

TEST(EventLog, AFileThatCannotBeWrittenIsReportedOnceAndTheLogGoesOnOnStandardError) {
    TempDir dir;
    dir.write("not-a-folder", "");
    struct Case {
        fs::path file;
        const char* report;
    };
    // The first path lies under a regular file, so it cannot be opened. /dev/full opens but fails
    // every write for lack of space.
    const Case cases[] = {
        // Cannot be opened, not even by root.
        {dir.path() / "not-a-folder" / "ZeltaMobileServer.log", "cannot be written"},
        // Opens, then refuses every line.
        {"/dev/full", "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const fs::path captured = dir.path() / "stderr.txt";
        {
            CapturedStandardError redirect(captured);
            // Default options keep the copy on standard error, where both the single report and
            // every line must appear.
            EventLog log(c.file, nullptr);
            for (int i = 0; i < 50; ++i)
                log.terminalConnected("10.0.0.9:" + std::to_string(i));
        }
        const auto lines = linesOf(captured);
        int reports = 0, connected = 0;
        for (const auto& line : lines) {
            if (line.find(c.report) != std::string::npos) {
                ++reports;
                EXPECT_NE(line.find(c.file.string()), std::string::npos) << line;
            }
            // The comparison gives a bool that adds 0 or 1.
            connected += line.find(" connected") != std::string::npos;
        }
        EXPECT_EQ(reports, 1) << readAll(captured);
        EXPECT_EQ(connected, 50) << "the log goes on on standard error";
    }
}

TEST(EventLog, AddressOfAPeer) {
    // The port is cut off, brackets around an IPv6 address are removed, and text without a port
    // comes back unchanged.
    EXPECT_EQ(zelta::app::addressOf("192.168.0.31:50122"), "192.168.0.31");
    EXPECT_EQ(zelta::app::addressOf("[fe80::1]:50122"), "fe80::1");
    EXPECT_EQ(zelta::app::addressOf("an unknown address"), "an unknown address");
}

// A batch of thousands of bad calls from one terminal: a few lines, then the count, once the
// period is over or the terminal has left; other terminals' errors are written as before.
TEST(EventLog, ATerminalsRepeatedErrorsAreCountedInsteadOfWritten) {
    TempDir dir;
    const auto file = dir.path() / "ZeltaMobileServer.log";
    {
        auto options = fileOnly();
        options.errorsPerPeriod = 3;
        options.errorPeriod = 1h;
        EventLog log(file, nullptr, options);
        for (int i = 0; i < 200000; ++i)
            log.errorReplied("192.168.0.31:50122", "TServerMethods1.Nope", -32601, "not found");
        log.errorReplied("192.168.0.40:1000", "TServerMethods1.Insert_Mt", -32000, "other");
        log.terminalDisconnected("192.168.0.31:50122", 1s, 200000);
        // A new connection of the same address in the same period: still counted.
        for (int i = 0; i < 10; ++i)
            log.errorReplied("192.168.0.31:50200", "TServerMethods1.Nope", -32601, "not found");
    } // the log's end writes what is still counted
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 7u) << readAll(file);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(lines[i].find("192.168.0.31:50122: error reply to TServerMethods1.Nope"),
                  std::string::npos);
    EXPECT_NE(lines[3].find("192.168.0.40:1000: error reply"), std::string::npos);
    EXPECT_NE(lines[4].find(" warning ["), std::string::npos);
    EXPECT_NE(lines[4].find("Terminal 192.168.0.31: 199997 more error replies not written, the "
                            "last to TServerMethods1.Nope: -32601"),
              std::string::npos)
        << lines[4];
    EXPECT_NE(lines[5].find("disconnected"), std::string::npos);
    EXPECT_NE(lines[6].find("Terminal 192.168.0.31: 10 more error replies not written"),
              std::string::npos)
        << lines[6];
}

TEST(EventLog, ANewPeriodWritesTheCountAndStartsWritingAgain) {
    // At 2 per 200 ms, 2 of the 5 errors are written and 3 are counted. After 300 ms the next
    // error first writes the count of 3, then itself, which makes 4 lines.
    TempDir dir;
    const auto file = dir.path() / "ZeltaMobileServer.log";
    {
        auto options = fileOnly();
        options.errorsPerPeriod = 2;
        options.errorPeriod = 200ms;
        EventLog log(file, nullptr, options);
        for (int i = 0; i < 5; ++i)
            log.errorReplied("10.0.0.9:1", "M", -32000, "e");
        std::this_thread::sleep_for(300ms);
        log.errorReplied("10.0.0.9:2", "M", -32000, "e");
    }
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 4u) << readAll(file);
    EXPECT_NE(lines[2].find("3 more error replies not written"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("10.0.0.9:2: error reply to M"), std::string::npos) << lines[3];
}

// The log names terminals, employees and the database: its owner and group read it, nobody
// else, and so does every file the rotation starts; an older file made readable by everybody
// is narrowed.
TEST(EventLog, TheFilesAreNotReadableByOthers) {
    TempDir dir;
    const auto file = dir.path() / "ZeltaMobileServer.log";
    { std::ofstream(file) << "an older line\n"; }
    // The older file starts readable by everybody and must be narrowed.
    fs::permissions(file, fs::perms::all);
    // A umask of 022 would leave new files readable by others, so the expected mode 0640 shows the
    // log sets the mode itself. The old umask is put back for the tests that follow.
    const auto saved = umask(022);
    {
        auto options = fileOnly();
        options.maxFileBytes = 4096;
        EventLog log(file, nullptr, options);
        for (int i = 0; i < 200; ++i)
            log.terminalConnected("192.168.0.31:" + std::to_string(i));
    }
    umask(saved);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << entry.path();
    }
    // The four files are the current one and those the rotation began; each of them is checked.
    EXPECT_EQ(files, 4);
}

TEST(EventLog, OneLineEscapesControlsAndCutsAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", 100, "plain"},
        {"a\nb\tc\rd", 100, "a\\nb\\tc\\rd"},
        {std::string("x\0y", 3) + "\x7f", 100, "x\\x00y\\x7f"},
        {"abcdef", 3, "abc..."},
        {"não", 2, "n..."}, // the "ã" is two bytes: never half of it
        {"ação", 2, "a..."},
        // C1 controls, the line separator and the bidirectional controls would make the line
        // read otherwise than it is stored; bytes that are not UTF-8 are shown as bytes.
        {"a\u0085b\u009bc", 100, "a\\u0085b\\u009bc"},
        {"x\u202Eevil\u202C\u2066y\u2069\u200F", 100, "x\\u202eevil\\u202c\\u2066y\\u2069\\u200f"},
        {"a\u2028b", 100, "a\\u2028b"},
        {"ok\xc2\x85\xff\xc3", 100, "ok\\u0085\\xff\\xc3"},
        {"café ☕ 中文", 100, "café ☕ 中文"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelta::app::oneLine(c.text, c.limit), c.expected) << c.text;
}

} // namespace
