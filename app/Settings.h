#pragma once
// The settings file Config.ini beside the executable, and the shared settings read from it.
// Plain C++ (no Qt): the session threads read the shared settings too.

#include "session/DatabaseSettings.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zelta::app {

// One loaded set of settings. Published whole, never changed afterwards.
struct SettingsRecord {
    std::string serverIP;         // vServerIP
    std::string databasePath;     // vDatabasePath
    std::string serverAddress;    // vServerAddress: empty exactly while not loaded
    std::string databasePassword; // the database user's password (key SENHA); never shown
    // Why the file gave nothing, so that the defaults apply ("not found", "cannot be read");
    // empty when it was read.
    std::string fileProblem;
};

// Reads section IPSERV of an INI file with the defaults and trimming rules of the program.
// A missing or unreadable file gives the defaults. The file is never written or created.
SettingsRecord readSettingsFile(const std::filesystem::path& file);

// The folder of the running executable, with its trailing separator.
std::filesystem::path executableDirectory();

// The process-wide shared settings: empty until load(), then one immutable record.
// Safe to read from any thread at any time. The sessions read their database settings here.
class SharedSettings final : public session::DatabaseSettingsSource {
public:
    SharedSettings();
    // Loads Config.ini from the executable's folder (or `file` when given), publishing all
    // values at once.
    void load();
    void load(const std::filesystem::path& file);
    std::shared_ptr<const SettingsRecord> current() const;
    // The database path and password; nothing while not loaded.
    std::optional<session::DatabaseSettings> databaseSettings() const override;
    std::optional<session::DatabaseSettings>
    awaitDatabaseSettings(std::chrono::milliseconds limit) const override;

private:
    // A mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12 releases the latter's
    // internal lock with relaxed order after a load, which race detectors rightly report.
    // Read once per attachment: never contended.
    mutable std::mutex mutex_;
    mutable std::condition_variable loaded_;
    std::shared_ptr<const SettingsRecord> record_;
};

} // namespace zelta::app
