/*
 * Tests a watcher that checks the machine's address on a timer, runs each check on the Qt UI
 * thread and writes an address history file when it is destroyed. ScriptedAddresses feeds each
 * check the next address of a fixed list and records the thread that asked. The parameterized
 * cases give a list and the exact file it must produce. The single tests cover destruction before
 * the first check, the thread the checks run on, destruction while a check is queued, unwritable
 * paths and the default file location.
 */
#include "app/AddressWatcher.h"
#include "app/qt/QtUiThread.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelta::app::AddressWatcher;
using zelta::app::qtUiThread;
using zelta::testing::readFile;
using zelta::testing::TempDir;

// Hands out one address per check, then keeps giving the last one.
class ScriptedAddresses {
public:
    explicit ScriptedAddresses(std::vector<std::string> script) : script_(std::move(script)) {}
    std::string next() {
        // Records each caller's thread so a test can check where the checks ran.
        callers_.push_back(std::this_thread::get_id());
        // The script must not be empty; past its end the last entry repeats, so {a, b} gives a, b,
        // b, and so on.
        auto i = std::min(calls_++, script_.size() - 1);
        return script_[i];
    }
    std::size_t calls() const { return calls_; }
    const std::vector<std::thread::id>& callers() const { return callers_; }

private:
    std::vector<std::string> script_;
    std::size_t calls_ = 0;
    std::vector<std::thread::id> callers_;
};

struct HistoryCase {
    const char* what;
    std::vector<std::string> addresses; // what successive checks find
    std::string file;                   // the history file after destruction
};

class HistoryTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryTest, WrittenAtDestruction) {
    const auto& c = GetParam();
    TempDir dir;
    ScriptedAddresses addresses(c.addresses);
    {
        AddressWatcher watcher(qtUiThread(),
                               {dir.path() / "iphist.dat", [&] { return addresses.next(); }, 2ms});
        // Waits for one more check than there are entries, so every scripted address has been seen
        // and the last one seen again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return addresses.calls() > c.addresses.size(); }));
    }
    EXPECT_EQ(readFile(dir.path() / "iphist.dat"), c.file);
}

std::vector<std::string> flapping(int distinctAddresses) {
    std::vector<std::string> script;
    // flapping(3) gives six entries: each numbered address followed by an empty, offline one.
    for (int i = 1; i <= distinctAddresses; ++i) {
        script.push_back("10.0.0." + std::to_string(i));
        script.push_back("");
    }
    return script;
}

std::string lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "10.0.0." + std::to_string(i) + "\r\n";
    return text;
}

// Going by the expected files, empty and loopback results count as offline, the file lists the
// oldest address first, and 30 distinct addresses leave only the newest 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryTest,
    ::testing::Values(
        HistoryCase{"online_throughout", {"192.168.7.20"}, "192.168.7.20\r\n"},
        HistoryCase{"never_online", {"", "127.0.0.1"}, ""},
        HistoryCase{"loopback_counts_as_offline", {"10.0.0.1", "127.0.0.1", "::1"}, lines(1, 1)},
        HistoryCase{"oldest_first_and_current_last",
                    {"10.0.0.1", "", "10.0.0.2", "127.0.0.1", "10.0.0.3"},
                    lines(1, 3)},
        HistoryCase{"at_most_25_oldest_dropped", flapping(30), lines(6, 30)},
        HistoryCase{"same_address_dropping_again_and_again",
                    {"10.0.0.1", "", "10.0.0.1", "", "10.0.0.1", ""},
                    lines(1, 1)},
        HistoryCase{
            "address_change_while_online_adds_nothing", {"10.0.0.1", "10.0.0.2"}, lines(2, 2)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AddressWatcher, EndingBeforeTheFirstCheckWritesAnEmptyFile) {
    TempDir dir;
    // The earlier content must be replaced even though no check ever ran.
    dir.write("iphist.dat", "an earlier run\r\n");
    ScriptedAddresses addresses({"10.0.0.1"});
    {
        AddressWatcher watcher(qtUiThread(),
                               {dir.path() / "iphist.dat", [&] { return addresses.next(); }, 1h});
        EXPECT_EQ(watcher.currentIP(), "");
        EXPECT_FALSE(watcher.isOnline());
        EXPECT_EQ(watcher.localIP(), "10.0.0.1") << "the local address can be asked any time";
    }
    EXPECT_EQ(readFile(dir.path() / "iphist.dat"), "");
}

TEST(AddressWatcher, ChecksRunOnTheUiThreadAndRecordTheAddress) {
    TempDir dir;
    ScriptedAddresses addresses({"", "10.20.30.40"});
    AddressWatcher watcher(qtUiThread(),
                           {dir.path() / "iphist.dat", [&] { return addresses.next(); }, 2ms});
    int checks = 0;
    watcher.onChecked([&] { ++checks; });
    // qWaitFor processes Qt events, which lets the queued checks run on this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks >= 1; }));
    EXPECT_EQ(watcher.currentIP(), "");
    EXPECT_FALSE(watcher.isOnline());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks >= 2; }));
    EXPECT_EQ(watcher.currentIP(), "10.20.30.40");
    EXPECT_TRUE(watcher.isOnline());
    // Each check ran on the test's own thread, the one qWaitFor drove.
    for (auto id : addresses.callers())
        EXPECT_EQ(id, std::this_thread::get_id());
}

// The timer thread waits for each check; a UI thread that is busy, and then destroys the
// watcher, must not wait for that thread forever.
TEST(AddressWatcher, DestroyedWhileACheckWaitsForTheUiThread) {
    TempDir dir;
    ScriptedAddresses addresses({"10.0.0.1"});
    auto watcher = std::make_unique<AddressWatcher>(
        qtUiThread(),
        AddressWatcher::Options{dir.path() / "iphist.dat", [&] { return addresses.next(); }, 1ms});
    std::this_thread::sleep_for(50ms); // no events handled: the check stays queued
    // Destruction must return even though the queued check never ran and never will.
    watcher.reset();
    EXPECT_EQ(addresses.calls(), 0u);
    EXPECT_EQ(readFile(dir.path() / "iphist.dat"), "");
}

TEST(AddressWatcher, ShutdownCompletesWhenTheHistoryCannotBeWritten) {
    TempDir dir;
    ScriptedAddresses addresses({"10.0.0.1"});
    {
        // A folder stands where the file should go.
        AddressWatcher watcher(qtUiThread(), {dir.path(), [&] { return addresses.next(); }, 2ms});
        // More than one call means at least one check finished before destruction tries to write
        // to the folder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return addresses.calls() > 1; }));
    }
    {
        // The parent folder does not exist; destruction must finish without creating it.
        AddressWatcher watcher(qtUiThread(), {dir.path() / "no-such-folder" / "iphist.dat",
                                              [&] { return addresses.next(); }, 2ms});
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}

TEST(AddressWatcher, DefaultFileLandsInTheWorkingDirectory) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        // Default options with no file path: the history file goes to the working directory.
        AddressWatcher::Options options;
        options.interval = 1h;
        AddressWatcher watcher(qtUiThread(), options);
    }
    // The working directory is restored before checking, so later tests run where they started.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "iphist.dat"));
}

} // namespace
