/*
 * Writes the operator's log through one spdlog asynchronous logger. The constructor gathers an
 * optional standard-error sink and a rotating file sink, restricting each file before it opens and
 * moving aside a file this account cannot open. Every event method then formats one line, passing
 * free text through oneLine so that each entry stays on a single line. Error replies are rationed
 * per terminal address in timed periods guarded by errorsMutex_. The surplus is counted and
 * summarised when the period ends, the terminal leaves or the log is destroyed.
 */
#include "app/EventLog.h"

#include "app/PlainText.h"
#include "platform/Executable.h"
#include "platform/Files.h"
#include "text/Utf8.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace zelta::app {

namespace {

// This is the capacity of the log thread's queue. With overrun_oldest, a full queue drops its
// oldest lines rather than making callers wait.
constexpr std::size_t queuedLines = 8192;
// Caps method names in bytes, both in written lines and in the lastMethod kept for a summary.
constexpr std::size_t methodLimit = 200;

// "ServerMethods.Insert_Mt" or, for a request that named none, a dash.
std::string methodName(std::string_view method) {
    return method.empty() ? std::string("-") : oneLine(method, methodLimit);
}

// "ZeltaMobileServer.2.log" for index 2, as the rotation names its files.
std::filesystem::path numbered(const std::filesystem::path& file, std::size_t index) {
    // Example: "/var/log/ZeltaMobileServer.log" with index 2 gives
    // "/var/log/ZeltaMobileServer.2.log"; the stem and the extension split at the last dot.
    return file.parent_path() /
           (file.stem().string() + "." + std::to_string(index) + file.extension().string());
}

// Moves `file` aside as the newest of the kept old files, the older ones on by one, the way
// the rotation does. False if there is no such file or a step fails.
bool moveAside(const std::filesystem::path& file, std::size_t keptFiles) {
    // Uses the error_code overloads throughout, so a filesystem failure returns false instead of
    // throwing.
    std::error_code error;
    // With no old files kept there is nowhere to move to. A missing file, or one that is not a
    // regular file, also gives false.
    if (keptFiles == 0 || !std::filesystem::is_regular_file(file, error))
        return false;
    // Walks from the oldest down so that no file is overwritten before it has moved. With
    // keptFiles 3 the order is .2 to .3, .1 to .2, then the file to .1, and the old .3 is
    // replaced.
    for (std::size_t index = keptFiles; index >= 1; --index) {
        const auto from = index == 1 ? file : numbered(file, index - 1);
        // Gaps in the numbering are skipped, so a missing .1 does not stop the file itself from
        // moving.
        if (!std::filesystem::exists(from, error))
            continue;
        std::filesystem::rename(from, numbered(file, index), error);
        // The first rename that fails ends the move, and the caller then does not retry opening.
        if (error)
            return false;
    }
    return true;
}

} // namespace

std::string oneLine(std::string_view text, std::size_t limit) {
    bool cut = false;
    if (text.size() > limit) {
        std::size_t end = limit;
        // Backs off from continuation bytes so that a multibyte character is never split. Take
        // limit 5 with "é" at bytes 4 and 5: byte 5 is 0xA9, so the cut falls at 4 and keeps
        // "abcd".
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end; // not inside a character
        text = text.substr(0, end);
        cut = true;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = text::utf8SequenceLength(text, pos);
        // A byte that starts no valid UTF-8 sequence is written as two hex digits, so 0xFF shows
        // as "\xff", and decoding resumes at the next byte.
        if (length == 0) {
            // Not UTF-8 (or cut short): the byte as it is would make the line unreadable.
            const auto u = static_cast<unsigned char>(text[pos++]);
            line += "\\x";
            line += hex[u >> 4];
            line += hex[u & 0xF];
            continue;
        }
        const char32_t c = text::utf8CodePoint(text, pos, length);
        // Escaping line breaks and tabs keeps each event on one log line, so no text can start a
        // line of its own.
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\t')
            line += "\\t";
        else if (c < 0x80 && isLayoutControl(c)) {
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 0xF];
        } else if (isLayoutControl(c)) {
            line += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                line += hex[(c >> shift) & 0xF];
        } else
            line.append(text.substr(pos, length));
        pos += length;
    }
    // The marker follows any escapes, so a cut line may be longer than limit.
    if (cut)
        line += "...";
    return line;
}

std::string addressOf(std::string_view peer) {
    // Example: "[::1]:5000" gives "::1". Without a closing bracket, everything after '[' is
    // returned.
    if (!peer.empty() && peer.front() == '[') {
        const auto close = peer.find(']');
        return std::string(peer.substr(1, close == std::string_view::npos ? peer.npos : close - 1));
    }
    const auto colon = peer.rfind(':');
    return std::string(colon == std::string_view::npos ? peer : peer.substr(0, colon));
}

std::filesystem::path EventLog::besideExecutable() {
    return executableDirectory() / "ZeltaMobileServer.log";
}

EventLog::EventLog(const std::filesystem::path& file, const SharedSettings* settings,
                   EventLogOptions options)
    : settings_(settings), options_(options) {
    std::vector<spdlog::sink_ptr> sinks;
    if (options.toStandardError)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    std::string fileProblem;
    // Each file, the first and every one that rotation starts, is made readable by the program's
    // account and its group only before it is opened: it names terminals, employees and the
    // database.
    spdlog::file_event_handlers handlers;
    // The rotating sink calls this before every open, both the first and each one after a
    // rotation.
    handlers.before_open = [](const spdlog::filename_t& name) {
        platform::restrictToOwnerAndGroup(name);
    };
    // Constructing the sink opens the file at once; rotate-on-open is false, so an existing log is
    // appended to. A retry that succeeds clears the first attempt's problem.
    const auto openFile = [&] {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                file.string(), options.maxFileBytes, options.keptFiles, false, handlers));
            writesFile_ = true;
            fileProblem.clear();
        } catch (const std::exception& e) {
            fileProblem = e.what();
        }
    };
    openFile();
    // A file another account left (a run as root, say) cannot be opened by this one. Where
    // this account may write the folder, it moves aside as the newest old log, kept as the
    // rotation keeps one, and a file of this account's own begins.
    if (!writesFile_ && moveAside(file, options.keptFiles))
        openFile();
    // A single worker thread, so lines are written in the order they were queued.
    pool_ = std::make_shared<spdlog::details::thread_pool>(queuedLines, 1);
    logger_ = std::make_shared<spdlog::async_logger>("ZeltaMobileServer", sinks.begin(),
                                                     sinks.end(), pool_,
                                                     spdlog::async_overflow_policy::overrun_oldest);
    // Example line: "2024-01-02 03:04:05.678 info    [1234] Server stopped"; the level is padded
    // to seven characters.
    logger_->set_pattern("%Y-%m-%d %H:%M:%S.%e %-7l [%t] %v");
    logger_->set_level(spdlog::level::info);
    // Each line reaches the file at once, so that the operator can follow it (and nothing is
    // lost if the program is killed). The log's own thread does the writing.
    logger_->flush_on(spdlog::level::info);
    // A file that stops taking lines (disk full, say) is reported once; the lines still go to
    // standard error.
    logger_->set_error_handler([reported = std::make_shared<std::atomic<bool>>(false),
                                path = file.string()](const std::string& problem) {
        // exchange lets only the first failure print, even when several threads fail at once. The
        // flag sits in a shared_ptr, so every copy of the handler shares it.
        if (reported->exchange(true))
            return;
        std::fprintf(stderr,
                     "ZeltaMobileServer: the log file %s cannot be written (%s); the log "
                     "goes on on standard error only.\n",
                     path.c_str(), problem.c_str());
    });
    // The warning goes through the logger once it is set up, so it reaches standard error when
    // that sink exists.
    if (!fileProblem.empty())
        logger_->warn("The log file {} cannot be written ({}); the log goes to standard error "
                      "only.",
                      file.string(), oneLine(fileProblem));
}

// Summaries of counted errors are queued first so that no suppressed count is lost. The logger is
// dropped before the pool, so nothing posts after its thread ends.
EventLog::~EventLog() {
    {
        std::lock_guard lock(errorsMutex_);
        for (auto& [address, period] : errors_)
            writeCounted(address, period);
    }
    logger_->flush();
    logger_.reset();
    pool_.reset(); // the log's thread writes what is queued, then ends
}

void EventLog::programStarting(std::string_view version) {
    logger_->info("ZeltaMobileServer {} starting (process {})", oneLine(version),
                  platform::processId());
}

void EventLog::programEnding(int exitStatus) {
    logger_->info("ZeltaMobileServer ending with exit status {}", exitStatus);
}

void EventLog::startupFailed(std::string_view step, std::string_view message) {
    logger_->error("Start-up failed while {}: {}", oneLine(step), oneLine(message));
}

void EventLog::settingsLoaded(const std::filesystem::path& file, const SettingsRecord& settings) {
    // The password itself never reaches the log; only whether it is empty.
    const char* password = settings.databasePassword.empty() ? "empty" : "set (not shown)";
    // A non-empty fileProblem means the defaults apply, so the values are logged as a warning
    // rather than info.
    if (!settings.fileProblem.empty()) {
        logger_->warn("Settings file {} {}: the defaults apply: IP={}, SERVIDOR={}, SENHA {}",
                      oneLine(file.string()), settings.fileProblem, oneLine(settings.serverIP),
                      oneLine(settings.databasePath), password);
        return;
    }
    logger_->info("Settings loaded from {}: IP={}, SERVIDOR={}, SENHA {}", file.string(),
                  oneLine(settings.serverIP), oneLine(settings.databasePath), password);
}

void EventLog::noticeShown(std::string_view title, std::string_view text) {
    logger_->warn("Notice shown to the operator: [{}] {}", oneLine(title), oneLine(text));
}

void EventLog::terminateRequested() {
    logger_->warn("A session asked the program to end");
}

void EventLog::engineLockFolderUnusable(const std::filesystem::path& folder,
                                        std::string_view database) {
    logger_->warn("The database {} opens inside this program, and its engine's lock folder {} "
                  "may not be written by this account: every database call will fail. Add the "
                  "account to group firebird (then log on again), or run the program as the "
                  "folder's owner.",
                  oneLine(database), oneLine(folder.string()));
}

void EventLog::endRequested(std::string_view why) {
    logger_->info("Ending the program: {}", oneLine(why));
}

void EventLog::serverStarted(std::uint16_t port) {
    std::shared_ptr<const SettingsRecord> current;
    if (settings_)
        current = settings_->current();
    // An empty serverAddress is taken to mean the settings have not yet loaded, so no database
    // path is named.
    if (current && !current->serverAddress.empty())
        logger_->info("Server started on port {}, database {}", port,
                      oneLine(current->databasePath));
    else
        logger_->info("Server started on port {}, database not known until the settings load",
                      port);
}

void EventLog::serverStopped() {
    logger_->info("Server stopped");
}

void EventLog::terminalConnected(const std::string& peer) {
    logger_->info("Terminal {} connected", peer);
}

void EventLog::terminalDisconnected(const std::string& peer,
                                    std::chrono::steady_clock::duration connected,
                                    std::uint64_t calls) {
    // Example: 12.34 s and 1 call give "after 12.3 s and 1 call"; 2 calls would read "2 calls".
    const double seconds = std::chrono::duration<double>(connected).count();
    // Any counted errors are summarised before the disconnect line, so the summary does not trail
    // it.
    terminalLeft(peer);
    logger_->info("Terminal {} disconnected after {:.1f} s and {} call{}", peer, seconds, calls,
                  calls == 1 ? "" : "s");
}

void EventLog::writeCounted(const std::string& address, ErrorPeriod& period) {
    // Callers hold errorsMutex_. Nothing is written when no errors were counted; counted 3 gives
    // "3 more error replies not written".
    if (period.counted == 0)
        return;
    logger_->warn("Terminal {}: {} more error repl{} not written, the last to {}: {}", address,
                  period.counted, period.counted == 1 ? "y" : "ies", methodName(period.lastMethod),
                  period.lastCode);
    period.counted = 0;
}

void EventLog::errorReplied(const std::string& peer, std::string_view method, int code,
                            std::string_view message) {
    // A terminal that sends a batch of a hundred thousand bad calls must not push the rest of
    // the log out of its files: past a few a period, its errors are counted.
    const auto now = std::chrono::steady_clock::now();
    // Keyed by address without the port, so a terminal that reconnects from a new port keeps the
    // same period.
    const std::string address = addressOf(peer);
    {
        std::lock_guard lock(errorsMutex_);
        // When the map reaches 1024 addresses, expired periods are summarised and removed. If none
        // has expired, the map grows past 1024.
        if (errors_.size() >= 1024) {
            // Keep the map small: periods that are over have nothing more to say.
            for (auto it = errors_.begin(); it != errors_.end();) {
                if (now - it->second.start >= options_.errorPeriod) {
                    writeCounted(it->first, it->second);
                    it = errors_.erase(it);
                } else
                    ++it;
            }
        }
        auto [it, added] = errors_.try_emplace(address);
        ErrorPeriod& period = it->second;
        // A new address or an expired period writes the old count, then starts a fresh window.
        // With errorsPerPeriod 3, errors one to three are written, and later ones are counted
        // until the period ends.
        if (added || now - period.start >= options_.errorPeriod) {
            writeCounted(address, period);
            period.start = now;
            period.written = 0;
        }
        // Past the quota only the count, the last method (cut to methodLimit bytes) and the last
        // code are kept; no line is written.
        if (period.written >= options_.errorsPerPeriod) {
            ++period.counted;
            period.lastMethod = std::string(method.substr(0, methodLimit));
            period.lastCode = code;
            return;
        }
        ++period.written;
    }
    // The line is formatted outside errorsMutex_, so the lock covers only the bookkeeping.
    logger_->warn("Terminal {}: error reply to {}: {} {}", peer, methodName(method), code,
                  oneLine(message));
}

void EventLog::terminalLeft(const std::string& peer) {
    std::lock_guard lock(errorsMutex_);
    // The entry stays after its summary. It goes only when a sweep finds its period over, or when
    // the log is destroyed.
    const auto it = errors_.find(addressOf(peer));
    if (it != errors_.end())
        writeCounted(it->first, it->second);
}

void EventLog::loginFailed(const std::string& address, std::string_view employee,
                           std::uint32_t failures, std::chrono::milliseconds nextWait) {
    const double seconds = std::chrono::duration<double>(nextWait).count();
    // Example: failures 3 and nextWait 30000 ms add "its next attempt waits 30 s". A zero wait
    // leaves that part out.
    if (nextWait.count() > 0)
        logger_->warn("Terminal {}: failed log-in for employee {} ({} in a row from this "
                      "address; its next attempt waits {:.0f} s)",
                      address, oneLine(employee, 40), failures, seconds);
    else
        logger_->warn("Terminal {}: failed log-in for employee {} ({} in a row from this "
                      "address)",
                      address, oneLine(employee, 40), failures);
}

void EventLog::loginSucceeded(const std::string& address, std::string_view employee) {
    logger_->info("Terminal {}: employee {} logged in", address, oneLine(employee, 40));
}

void EventLog::keptReplyAnswered(const std::string& peer, std::string_view method) {
    logger_->info("Terminal {}: retried call {} answered with its kept reply", peer,
                  methodName(method));
}

void EventLog::sessionFailed(const std::string& peer, std::string_view what) {
    logger_->error("Terminal {}: session ended by a failure of the server: {}", peer,
                   oneLine(what));
}

void EventLog::connectionRefused(const std::string& peer, std::string_view reason) {
    logger_->warn("Terminal {}: connection refused: {}", peer, oneLine(reason));
}

void EventLog::connectionClosed(const std::string& peer, std::string_view reason) {
    logger_->warn("Terminal {}: connection closed by the server: {}", peer, oneLine(reason));
}

void EventLog::acceptFailed(std::string_view message) {
    logger_->error("{}", oneLine(message));
}

void EventLog::keptRepliesJournal(Level level, std::string_view message) {
    // Any level that is neither Error nor Warning is logged as info.
    if (level == Level::Error)
        logger_->error("{}", oneLine(message));
    else if (level == Level::Warning)
        logger_->warn("{}", oneLine(message));
    else
        logger_->info("{}", oneLine(message));
}

void EventLog::terminalVanished(const std::string& peer,
                                std::chrono::steady_clock::duration connected,
                                std::uint64_t calls) {
    const double seconds = std::chrono::duration<double>(connected).count();
    // As with a disconnect, any counted errors are summarised first, but the line is a warning.
    terminalLeft(peer);
    logger_->warn("Terminal {} vanished without closing its connection; its session was ended "
                  "after {:.1f} s and {} call{}",
                  peer, seconds, calls, calls == 1 ? "" : "s");
}

void EventLog::reattached(const std::string& database) {
    logger_->warn("Database attached again after the attachment was lost: {}", oneLine(database));
}

void EventLog::attached(const std::string& database) {
    logger_->info("Database attached: {}", oneLine(database));
}

void EventLog::attachFailed(const std::string& database, std::string_view message) {
    logger_->warn("Database attach failed: {}: {}", oneLine(database), oneLine(message));
}

void EventLog::attachmentLost(const std::string& database, std::string_view message) {
    logger_->warn("Database attachment lost, the session's next call attaches again: {}: {}",
                  oneLine(database), oneLine(message));
}

} // namespace zelta::app
