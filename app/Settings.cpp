/*
 * Reads section IPSERV of an INI file into a SettingsRecord and publishes it through
 * SharedSettings. readSettingsFile loads the bytes and decodes them to UTF-8. IniSection splits
 * the lines and keeps views of the section's keys and values, and readValue trims, unquotes and
 * cuts each value or takes its default. SharedSettings swaps in each new record under its mutex
 * and wakes threads waiting in awaitDatabaseSettings; a reader keeps its own shared_ptr, so a
 * later load leaves the record it holds unchanged.
 */
#include "app/Settings.h"

#include "platform/Executable.h"
#include "text/Case.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelta::app {

namespace {

constexpr std::string_view section = "IPSERV";
constexpr std::string_view defaultServerIP = "127.0.0.1";
constexpr std::string_view defaultDatabasePath = "C:\\ZeltaCardel\\DB_ZeltaCardel.FDB";
// The INI reader of the suite's Windows programs took values into a 2048-character buffer.
constexpr std::size_t maxValueCharacters = 2047;

// Compared as unsigned, so UTF-8 bytes from 0x80 up are kept while spaces, tabs, CR, LF and the
// other C0 controls are stripped.
bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool isInlineSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s, bool (*strip)(char)) {
    while (!s.empty() && strip(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && strip(s.back()))
        s.remove_suffix(1);
    return s;
}

// The file's text as UTF-8: UTF-8 with or without a byte-order mark, or else Windows-1252.
std::string decodeFile(std::string bytes) {
    // The mark is dropped before validation, so a UTF-8 file with a mark is not taken for
    // Windows-1252.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (std::string_view(bytes).starts_with(bom))
        bytes.erase(0, bom.size());
    if (text::isValidUtf8(bytes))
        return bytes;
    // Files copied over from the suite's Windows machines are written in Windows-1252.
    return text::windows1252ToUtf8(bytes);
}

// The first `count` characters (code points) of UTF-8 text.
std::string_view firstCharacters(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < s.size(); ++n) {
        // Each step passes one lead byte, then its continuation bytes (10xxxxxx): "é" (C3 A9)
        // counts as one character.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return s.substr(0, i);
}

// The values of the keys of section IPSERV; the first occurrence of a key counts.
class IniSection {
public:
    IniSection(std::string_view text, std::string_view name) {
        bool inSection = false;
        std::size_t start = 0;
        // The `<=` lets the last line without a newline be read; a text ending in '\n' gives one
        // more, empty, line, and start = size+1 ends the loop.
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            auto line = trimmed(text.substr(start, end - start), isInlineSpace);
            // A CRLF line keeps its '\r' through the first trim, so it is removed here and the
            // rest is trimmed again.
            if (!line.empty() && line.back() == '\r')
                line = trimmed(line.substr(0, line.size() - 1), isInlineSpace);
            start = end + 1;
            if (line.starts_with('[')) {
                auto close = line.find(']');
                // "[IPSERV]" gives close 7 and header "IPSERV"; a header without ']' takes the
                // rest of the line.
                auto header =
                    line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
                // Each header resets inSection, so only lines under a matching header count, and a
                // repeated [IPSERV] adds its keys after the first one's.
                inSection = text::equalsIgnoringCase(trimmed(header, isInlineSpace), name);
                continue;
            }
            auto equals = line.find('=');
            // Lines before any header or without '=' are ignored; the views point into `text`,
            // which must outlive this object.
            if (inSection && equals != std::string_view::npos)
                entries_.emplace_back(trimmed(line.substr(0, equals), isInlineSpace),
                                      line.substr(equals + 1));
        }
    }

    // Linear, case-insensitive search; the earliest entry wins over later duplicates.
    std::optional<std::string_view> value(std::string_view key) const {
        for (const auto& [k, v] : entries_)
            if (text::equalsIgnoringCase(k, key))
                return v;
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::string_view, std::string_view>> entries_;
};

std::string readValue(const IniSection& ini, std::string_view key, std::string_view fallback) {
    auto found = ini.value(key);
    // Only a missing key takes the default; a key present with an empty value gives an empty
    // string.
    if (!found)
        return std::string(trimmed(fallback, isBlankOrControl));
    auto value = trimmed(*found, isInlineSpace);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    value = firstCharacters(value, maxValueCharacters);
    return std::string(trimmed(value, isBlankOrControl));
}

} // namespace

SettingsRecord readSettingsFile(const std::filesystem::path& file) {
    std::string text;
    SettingsRecord record;
    std::error_code error;
    std::ifstream in(file, std::ios::binary);
    // A directory is reported as unreadable before any read is tried.
    if (std::filesystem::is_directory(file, error)) {
        record.fileProblem = "cannot be read";
    } else if (in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.good() || in.eof())
            text = decodeFile(std::move(bytes).str());
        else
            record.fileProblem = "cannot be read";
    } else {
        // An error from exists() also counts as unreadable, so only a sure absence reads "not
        // found".
        record.fileProblem = std::filesystem::exists(file, error) || error
                                 ? "cannot be read by this account"
                                 : "not found";
    }
    // With no text there are no entries, so every value below takes its default.
    IniSection ini(text, section);
    record.serverIP = readValue(ini, "IP", defaultServerIP);
    record.databasePath = readValue(ini, "SERVIDOR", defaultDatabasePath);
    record.databasePassword = readValue(ini, "SENHA", "");
    // Never empty, since it always contains ':', which tells a loaded record from the empty one
    // SharedSettings starts with.
    record.serverAddress = record.serverIP + ":" + record.databasePath;
    return record;
}

std::filesystem::path executableDirectory() {
    // Joining with an empty name adds the trailing separator.
    return platform::executablePath().parent_path() / "";
}

SharedSettings::SharedSettings() : record_(std::make_shared<const SettingsRecord>()) {}

void SharedSettings::load() {
    load(executableDirectory() / "Config.ini");
}

void SharedSettings::load(const std::filesystem::path& file) {
    // The file is read before locking, so readers and waiters are not held up during disk access.
    auto record = std::make_shared<const SettingsRecord>(readSettingsFile(file));
    {
        std::lock_guard lock(mutex_);
        record_ = std::move(record);
    }
    // Waiters are woken after the lock is released; each rechecks its predicate under the mutex.
    loaded_.notify_all();
}

std::shared_ptr<const SettingsRecord> SharedSettings::current() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::optional<session::DatabaseSettings> SharedSettings::databaseSettings() const {
    const auto record = current();
    if (record->serverAddress.empty())
        return std::nullopt;
    return session::DatabaseSettings{record->databasePath, record->databasePassword};
}

std::optional<session::DatabaseSettings>
SharedSettings::awaitDatabaseSettings(std::chrono::milliseconds limit) const {
    {
        std::unique_lock lock(mutex_);
        // Returns at once when a load has already happened, else at the first load or when `limit`
        // passes; on timeout the result below is still empty.
        loaded_.wait_for(lock, limit, [&] { return !record_->serverAddress.empty(); });
    }
    return databaseSettings();
}

} // namespace zelta::app
