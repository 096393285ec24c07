#pragma once
// Con1: the session module's one database connection. It opens on the first operation that
// needs the database, running its before-connect step first, and stays open until the module
// is destroyed. A failed connect leaves it closed; the next operation tries again.
//
// Every database operation of a call goes through attachment(), which first takes the call's
// turn at the database (see DatabaseTurns); endCall() gives it back.

#include "firebird/Attachment.h"
#include "session/DatabaseEvents.h"
#include "session/DatabaseTurns.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelta::session {

class Connection {
public:
    // `beforeConnect` runs before every connect; it rebuilds params() (Con1BeforeConnect).
    // `events` (may be null) hears of every attach and failed attach. `turns` (may be null: no
    // limit) bounds how many sessions use the database at once.
    explicit Connection(std::function<void()> beforeConnect, DatabaseEvents* events = nullptr,
                        std::shared_ptr<DatabaseTurns> turns = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The open attachment, connecting first when closed. Throws the database's error.
    // Waits for the call's turn first, unless the call holds it already.
    firebird::Attachment& attachment();
    bool connected() const { return attachment_ != nullptr; }
    // The call has ended: its turn, if it took one, goes to the next session.
    void endCall() { turn_.reset(); }

    // The name=value parameter list. The attachment takes its settings from it. It holds the
    // database password: never show it, log it or hand it to a terminal.
    std::vector<std::string>& params() { return params_; }
    const std::vector<std::string>& params() const { return params_; }

    // The attachment settings a parameter list describes: Database, User_Name, Password and
    // SQLDialect (names without regard to case, the first of each wins). The driver lines
    // have no meaning here, and the isolation, lock and commit lines describe what every
    // transaction of the attachment does anyway.
    static firebird::AttachmentParams attachmentParams(const std::vector<std::string>& params);

private:
    std::function<void()> beforeConnect_;
    DatabaseEvents* events_;
    std::shared_ptr<DatabaseTurns> turns_;
    std::optional<DatabaseTurns::Turn> turn_;
    bool attachedBefore_ = false;
    std::vector<std::string> params_;
    std::unique_ptr<firebird::Attachment> attachment_;
};

} // namespace zelta::session
