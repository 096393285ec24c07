#pragma once
// What the session tests share: database settings of the test's own, a fresh database, session
// modules on it, and a probe that checks what they wrote through an attachment of its own.

#include "firebird/Attachment.h"
#include "session/DatabaseSettings.h"
#include "session/ServerMethods.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestDatabase.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelta::tests {

using test::RecordingWindow;

// The database settings the sessions read.
class TestSettings {
public:
    TestSettings(const std::string& databasePath, const std::string& password);

    // Sessions see the new values from their next read.
    void reload(const std::string& databasePath, const std::string& password);
    session::SessionEnvironment environment(
        session::WindowOperations& window,
        std::function<std::int32_t()> port = [] { return 211; }) const;

    session::FixedDatabaseSettings shared;
};

// A fresh database with the suite's tables, the settings pointing at it, a recording window
// and the transport's port: everything a session module needs.
class TestSession {
public:
    // An embedded database, or one reached through the local Firebird server (with the
    // database user's password in the settings).
    enum class Access { Embedded, Server };
    explicit TestSession(Access access = Access::Embedded);

    const std::string& databasePath() const { return database_.path(); }
    std::unique_ptr<session::TServerMethods1> module();
    session::SessionEnvironment environment() { return settings.environment(window, portReader()); }
    std::function<std::int32_t()> portReader() {
        return [this] { return port.load(); };
    }
    const test::TestDatabase& db() const { return database_; }
    // Attachments to the database other than the one asking.
    std::int64_t userAttachments() const;
    // Replaces the body of INSERT_MT with one that only logs its 18 arguments into
    // INSERT_MT_LOG (columns named after the parameters, then LOG_ID).
    void logInsertMtArguments() const;
    // The 18 arguments of each logged call, in the order of the calls.
    std::vector<test::Row> loggedInsertMtArguments() const;

    static firebird::Time localTimeOfDay();
    // `t` lies within [from, to], each to the millisecond (a span over midnight included).
    static bool timeBetween(const firebird::Time& t, const firebird::Time& from,
                            const firebird::Time& to);

private:
    test::TestDatabase database_;

public:
    TestSettings settings;
    RecordingWindow window;
    std::atomic<std::int32_t> port = 211;
};

} // namespace zelta::tests
