#pragma once
// What the session tests share: a fresh database, live session modules on it, and a probe that
// checks what they wrote through an attachment of its own.

#include "firebird/Attachment.h"
#include "tests/support/LiveSession.h"
#include "tests/support/TestDatabase.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelta::tests {

using test::RecordingWindow;

// A fresh database with the suite's tables and a live session on it (settings pointing at it,
// whose changes the sessions see from their next read).
class TestSession : public test::LiveSession {
public:
    // An embedded database, or one reached through the local Firebird server (with the
    // database user's password in the settings).
    enum class Access { Embedded, Server };
    explicit TestSession(Access access = Access::Embedded);

    const std::string& databasePath() const { return database_.path(); }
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
};

} // namespace zelta::tests
