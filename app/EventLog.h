#pragma once
// The operator's log: one line per event, on standard error (which journald and terminals
// capture) and in ZeltaMobileServer.log beside the executable, a file that rotates at a size
// cap. Lines are handed to a thread of the log's own, so a session never waits for a disk;
// when the queue is full the oldest waiting lines give way. A file that cannot be written is
// reported once on standard error and the program carries on without it.
//
// Nothing secret is written: the settings' password never, the terminals' values never (the
// server masks them in error messages, the notices come masked), and control characters in
// texts from outside are escaped so that a line stays one line and reads as it is stored.
// A terminal's error replies past a few a minute are counted instead of written, and the
// count is written once the minute is over or the terminal leaves. The file is created
// readable by its owner and group only (0640).

#include "app/Settings.h"
#include "server/ServerEvents.h"
#include "session/DatabaseEvents.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace spdlog {
class async_logger;
namespace details {
class thread_pool;
}
} // namespace spdlog

namespace zelta::app {

struct EventLogOptions {
    std::size_t maxFileBytes = std::size_t{5} * 1024 * 1024; // then the file rotates
    std::size_t keptFiles = 3; // ZeltaMobileServer.1.log (newest) to .3.log (oldest)
    bool toStandardError = true;
    // Error replies of one terminal (its address) written per period; the rest are counted.
    std::size_t errorsPerPeriod = 20;
    std::chrono::steady_clock::duration errorPeriod = std::chrono::minutes(1);
};

class EventLog final : public server::ServerEvents, public session::DatabaseEvents {
public:
    // ZeltaMobileServer.log in the folder of the running executable.
    static std::filesystem::path besideExecutable();

    // `settings` (may be null) names the database in the server's start lines.
    EventLog(const std::filesystem::path& file, const SharedSettings* settings,
             EventLogOptions options = {});
    // Writes out every line still queued.
    ~EventLog() override;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // False when the file could not be opened: the lines go to standard error only.
    bool writesFile() const { return writesFile_; }

    void programStarting(std::string_view version);
    void programEnding(int exitStatus);
    void startupFailed(std::string_view step, std::string_view message);
    // A warning when the file gave nothing (settings.fileProblem), naming the defaults taken.
    void settingsLoaded(const std::filesystem::path& file, const SettingsRecord& settings);
    // The embedded engine's lock folder that this account may not write.
    void engineLockFolderUnusable(const std::filesystem::path& folder, std::string_view database);
    void noticeShown(std::string_view title, std::string_view text);
    void terminateRequested();
    // Why the event loop ends: "the control window was closed", a signal, a session's request.
    void endRequested(std::string_view why);

    // server::ServerEvents
    void serverStarted(std::uint16_t port) override;
    void serverStopped() override;
    void terminalConnected(const std::string& peer) override;
    void terminalDisconnected(const std::string& peer,
                              std::chrono::steady_clock::duration connected,
                              std::uint64_t calls) override;
    void errorReplied(const std::string& peer, std::string_view method, int code,
                      std::string_view message) override;
    void keptReplyAnswered(const std::string& peer, std::string_view method) override;
    void sessionFailed(const std::string& peer, std::string_view what) override;
    void connectionRefused(const std::string& peer, std::string_view reason) override;
    void connectionClosed(const std::string& peer, std::string_view reason) override;
    void acceptFailed(std::string_view message) override;
    void keptRepliesJournal(Level level, std::string_view message) override;
    void terminalVanished(const std::string& peer, std::chrono::steady_clock::duration connected,
                          std::uint64_t calls) override;

    // session::DatabaseEvents
    void attached(const std::string& database) override;
    void reattached(const std::string& database) override;
    void attachFailed(const std::string& database, std::string_view message) override;
    void attachmentLost(const std::string& database, std::string_view message) override;
    void loginFailed(const std::string& address, std::string_view employee, std::uint32_t failures,
                     std::chrono::milliseconds nextWait) override;
    void loginSucceeded(const std::string& address, std::string_view employee) override;

private:
    // The error replies of one address in its current period.
    struct ErrorPeriod {
        std::chrono::steady_clock::time_point start;
        std::size_t written = 0;
        std::uint64_t counted = 0; // not written
        std::string lastMethod;
        int lastCode = 0;
    };
    // Writes what `period` counted, if anything, and forgets the count.
    void writeCounted(const std::string& address, ErrorPeriod& period);
    void terminalLeft(const std::string& peer);

    const SharedSettings* settings_;
    const EventLogOptions options_;
    std::mutex errorsMutex_;
    std::unordered_map<std::string, ErrorPeriod> errors_; // by address
    bool writesFile_ = false;
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    std::shared_ptr<spdlog::async_logger> logger_;
};

// `text` as one line: control characters escaped (\n, \t, \x1b, \u0085, \u202e: the C0 and C1
// controls, DEL, the line and paragraph separators and the bidirectional controls), bytes that
// are not UTF-8 as \xff; cut after `limit` bytes (at a character boundary) with "..." appended.
std::string oneLine(std::string_view text, std::size_t limit = 2000);

// A terminal's address without its port: "192.168.0.31:50122" gives "192.168.0.31",
// "[fe80::1]:50122" gives "fe80::1".
std::string addressOf(std::string_view peer);

} // namespace zelta::app
