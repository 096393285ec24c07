#pragma once
// What a session needs of the program's settings: the database to attach to and the database
// user's password, or word that the settings are not loaded yet. The program's shared settings
// implement it; in-process servers of the tests and benchmarks use FixedDatabaseSettings.

#include <chrono>
#include <condition_variable>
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
    // The settings once loaded, waiting at most `limit` for them: the server listens a few
    // milliseconds before the window's first show loads them, and a terminal calling in a loop
    // (as every handheld does after a power cut) lands in that gap. Nothing when they are still
    // not loaded then.
    virtual std::optional<DatabaseSettings>
    awaitDatabaseSettings(std::chrono::milliseconds limit) const = 0;
};

// Settings given in code. Sessions see a change from their next read.
class FixedDatabaseSettings final : public DatabaseSettingsSource {
public:
    FixedDatabaseSettings() = default; // not loaded
    explicit FixedDatabaseSettings(DatabaseSettings settings) { set(std::move(settings)); }

    void set(DatabaseSettings settings) {
        {
            std::lock_guard lock(mutex_);
            settings_ = std::move(settings);
        }
        loaded_.notify_all();
    }
    void unload() {
        std::lock_guard lock(mutex_);
        settings_.reset();
    }
    std::optional<DatabaseSettings> databaseSettings() const override {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    std::optional<DatabaseSettings>
    awaitDatabaseSettings(std::chrono::milliseconds limit) const override {
        std::unique_lock lock(mutex_);
        loaded_.wait_for(lock, limit, [&] { return settings_.has_value(); });
        return settings_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable loaded_;
    std::optional<DatabaseSettings> settings_;
};

} // namespace zelta::session
