#pragma once
// What a session needs of the program's settings: the database to attach to and the database
// user's password, or word that the settings are not loaded yet. The program's shared settings
// implement it; in-process servers of the tests and benchmarks use FixedDatabaseSettings.

#include <mutex>
#include <optional>
#include <string>

namespace zelta::session {

struct DatabaseSettings {
    std::string databasePath;
    std::string databasePassword; // never shown, logged or handed to a terminal
};

class DatabaseSettingsSource {
public:
    virtual ~DatabaseSettingsSource() = default;
    // The settings as they stand now; nothing while they are not loaded yet. Called from any
    // session thread at any time.
    virtual std::optional<DatabaseSettings> databaseSettings() const = 0;
};

// Settings given in code. Sessions see a change from their next read.
class FixedDatabaseSettings final : public DatabaseSettingsSource {
public:
    FixedDatabaseSettings() = default; // not loaded
    explicit FixedDatabaseSettings(DatabaseSettings settings) { set(std::move(settings)); }

    void set(DatabaseSettings settings) {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
    }
    void unload() {
        std::lock_guard lock(mutex_);
        settings_.reset();
    }
    std::optional<DatabaseSettings> databaseSettings() const override {
        std::lock_guard lock(mutex_);
        return settings_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<DatabaseSettings> settings_;
};

} // namespace zelta::session
