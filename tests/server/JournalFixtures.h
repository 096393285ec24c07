/*
 * Gives the journal tests a temporary folder removed on destruction, whole-file read and write
 * helpers, a reader that collects every record ReplyJournal::read hands over, hand-moved clocks
 * for IdempotencyOptions, and a ServerEvents sink that keeps each report as a text line. Every
 * clock made by Clocks::options reads the same shared counter, so one advance moves the steady and
 * the wall clock of every options object built from it, even from a copied Clocks.
 */
#pragma once
// What the journal's tests share: a folder of their own, clocks moved by hand, the events
// reported, the records of a journal file.

#include "server/IdempotencyStore.h"
#include "server/ReplyJournal.h"
#include "server/ServerEvents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::server::test {

namespace fs = std::filesystem;

class Folder {
public:
    // The folder's name comes from a std::random_device number, so folders of tests running side
    // by side are unlikely to meet; create_directories throws std::filesystem::filesystem_error if
    // the folder cannot be made.
    Folder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("zelta-journal-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing when removal fails or the
        // folder is already gone.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Only forms a path inside the folder; nothing is created on disk.
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string readAll(const fs::path& file) {
    // Binary mode keeps the bytes exactly as stored; a file that cannot be opened yields an empty
    // string, because the stream simply fails.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const fs::path& file, const std::string& bytes) {
    // The temporary stream truncates and is flushed and closed at the end of the statement, so the
    // bytes are on disk when the call returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<JournalRecord> readBack(const fs::path& file,
                                           ReplyJournal::ReadResult* result = {}) {
    std::vector<JournalRecord> records;
    // rec is a named reference inside the lambda, so push_back copies each record.
    auto r = ReplyJournal::read(file, [&](JournalRecord&& rec) { records.push_back(rec); });
    // With the default null pointer the caller does not get the read result back.
    if (result)
        *result = r;
    return records;
}

// Both clocks, moved together by hand.
struct Clocks {
    // Held through shared_ptr so the clock lambdas keep the counter alive and share it with copies
    // of Clocks; starts at 0 ms.
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    void advance(std::chrono::milliseconds d) { *ms += d.count(); }
    IdempotencyOptions options(const fs::path& journal) const {
        IdempotencyOptions o;
        o.journal = journal;
        // Steady time is the counter's milliseconds after the steady clock's epoch.
        o.clock = [m = ms] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*m));
        };
        // A wall clock far from the steady one, as on a real machine.
        o.wallClock = [m = ms] {
            // 24 * 365 * 50 = 438000 hours; after advance(1500ms) the wall clock reads 438000 h +
            // 1500 ms past its epoch while the steady clock reads 1500 ms.
            return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50) +
                                                         std::chrono::milliseconds(*m));
        };
        return o;
    }
};

class Reports : public ServerEvents {
public:
    void keptRepliesJournal(Level level, std::string_view message) override {
        // The lock lets reports arrive on any thread while a test reads lines(); Error maps to
        // "error: ", Warning to "warning: ", and any other level to "info: ".
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(level == Level::Error     ? "error: "
                                     : level == Level::Warning ? "warning: "
                                                               : "info: ") +
                         std::string(message));
    }
    // Returns a copy taken under the lock, so callers can iterate it without holding the mutex.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Each line gets a trailing LF; with no reports the result is empty.
    std::string all() const {
        std::string out;
        for (const auto& l : lines())
            out += l + "\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline std::size_t count(const std::vector<std::string>& lines, std::string_view start) {
    // rfind(start, 0) matches only at position 0, so this counts lines that begin with start, e.g.
    // count(reports.lines(), "error: "); an empty start counts every line.
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

} // namespace zelta::server::test
