#pragma once
// Con1: the session module's one database connection. It opens on the first operation that
// needs the database, running its before-connect step first, and stays open until the module
// is destroyed or its attachment breaks. A failed connect leaves it closed; the next operation
// tries again.
//
// An attachment breaks when the database server restarts, the network to it fails or the
// database or attachment is shut down. The call that meets it drops it, with every statement
// and cursor made on it, and the session's next operation attaches again. A handheld keeps
// its connection for a whole shift, so a session must outlive the database server's restart.
//
// Every database operation of a call goes through attachment(), which first takes the call's
// turn at the database (see DatabaseTurns); endCall() gives it back.

#include "firebird/Attachment.h"
#include "firebird/Error.h"
#include "session/DatabaseEvents.h"
#include "session/DatabaseTurns.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelta::session {

class DatabaseConnection {
public:
    // `beforeConnect` runs before every connect; it rebuilds params() (Con1BeforeConnect).
    // `events` (may be null) hears of every attach, failed attach and lost attachment. `turns`
    // (may be null: no limit) bounds how many sessions use the database at once.
    explicit DatabaseConnection(std::function<void()> beforeConnect,
                                DatabaseEvents* events = nullptr,
                                std::shared_ptr<DatabaseTurns> turns = nullptr);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // The open attachment, connecting first when closed. Throws the database's error.
    // Waits for the call's turn first, unless the call holds it already.
    firebird::Attachment& attachment();
    bool connected() const { return attachment_ != nullptr; }
    // The call has ended: its turn, if it took one, goes to the next session.
    void endCall() { turn_.reset(); }

    // From another thread: cancels what runs on the open attachment (or the next operation
    // on it), which then fails with the database's "operation was cancelled" and rolls back.
    // Does nothing while none is open.
    void cancel() const noexcept;

    // Runs one remote call's work. When the work meets a broken attachment, the attachment is
    // dropped with everything made on it and the database's error goes to the caller; the next
    // call attaches again. Only when the attachment was open before the call (it broke while
    // the session waited) and nothing of the call that could change data had been sent (it
    // failed starting a transaction or preparing a statement) is the work run once more, on a
    // new attachment: a write never runs twice.
    template <class Work> auto run(Work&& work) -> decltype(work()) {
        for (bool retried = false;; retried = true) {
            const Mark mark = markCall();
            try {
                return work();
            } catch (const firebird::DatabaseError& e) {
                if (!e.attachmentLost())
                    throw;
                const bool again = !retried && untouchedSince(mark);
                drop(e);
                if (!again)
                    throw;
            }
        }
    }

    // Something made on the attachment (a prepared statement, an open cursor) that must be
    // released with it. Registered for as long as this object lives.
    class Dependant {
    public:
        Dependant(DatabaseConnection& connection, std::function<void()> release);
        ~Dependant();
        Dependant(const Dependant&) = delete;
        Dependant& operator=(const Dependant&) = delete;

    private:
        friend class DatabaseConnection;
        DatabaseConnection& connection_;
        std::function<void()> release_;
    };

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
    // Where a call began: which attachment, and how much it had executed.
    struct Mark {
        std::uint64_t attachment = 0; // 0: none was open
        std::uint64_t executions = 0;
    };
    Mark markCall() const;
    // The attachment open when the call began is still open and nothing was executed on it.
    bool untouchedSince(const Mark& mark) const;

    // Connects: the first connect and every reattach run the before-connect step, then
    // attach. Attach, reattach and failed attach all happen here.
    void attach();
    // A lost attachment goes: every dependant's statements and cursors first, then the
    // attachment itself. Dropping happens only here.
    void drop(const firebird::DatabaseError& error);

    std::function<void()> beforeConnect_;
    DatabaseEvents* events_;
    std::shared_ptr<DatabaseTurns> turns_;
    std::optional<DatabaseTurns::Turn> turn_;
    std::vector<std::string> params_;
    std::vector<Dependant*> dependants_;
    std::unique_ptr<firebird::Attachment> attachment_;
    // The open attachment's canceller, which other threads reach through cancel().
    mutable std::mutex cancelMutex_;
    firebird::Canceller canceller_;
    std::uint64_t attachments_ = 0; // made so far: tells a new attachment from the one before
    std::string database_;          // of the open attachment, for the events
};

} // namespace zelta::session
