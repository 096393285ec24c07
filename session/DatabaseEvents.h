#pragma once
// What a session module tells the program about its database connection (and the log-ins
// checked against the database), so that the operator can read later when attachments came and
// failed and who guessed at passwords. Called on the session's thread;
// an implementation must be thread-safe and quick. Failures inside it are swallowed: a broken
// log never fails a terminal's call. The password never comes along.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelta::session {

class DatabaseEvents {
public:
    virtual ~DatabaseEvents() = default;

    // `database` is the attachment's database as the settings name it (SERVIDOR).
    virtual void attached(const std::string& /*database*/) {}
    // Attached again after an earlier attachment of the same connection went away.
    virtual void reattached(const std::string& /*database*/) {}
    virtual void attachFailed(const std::string& /*database*/, std::string_view /*message*/) {}
    // The open attachment broke (the database server restarted, say) and was dropped; the
    // session's next call attaches again. `message` is the database's error that showed it.
    virtual void attachmentLost(const std::string& /*database*/, std::string_view /*message*/) {}
    // A log-in through dspFuncionarios found no employee with that code and password: the
    // address's `failures` in a row, and how long its next attempt waits. Never the password.
    virtual void loginFailed(const std::string& /*address*/, std::string_view /*employee*/,
                             std::uint32_t /*failures*/, std::chrono::milliseconds /*nextWait*/) {}
    // A log-in through dspFuncionarios found the employee with that code.
    virtual void loginSucceeded(const std::string& /*address*/, std::string_view /*employee*/) {}
};

} // namespace zelta::session
