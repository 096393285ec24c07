#pragma once
// How many sessions run database work at once. Every session keeps its own attachment, but a
// thousand sessions running statements together only make the engine and two cores thrash:
// throughput falls and every terminal waits longer. So a session takes a turn before its
// call's first database operation and gives it back when the call ends; while all turns are
// taken, sessions wait for one in arrival order, so none starves.
//
// A turn held for longer than `stallAfter` (a lock wait on a row another program holds, a
// commit stuck on the disk) stops counting against the limit, and the next session in line
// goes ahead: one slow call never stalls the others. Calls that never touch the database
// never ask for a turn.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zelta::session {

class DatabaseTurns {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t running; // turns at once; at least 1
        std::chrono::milliseconds stallAfter;
    };
    // What served best when measured: a call spends most of its time waiting inside the
    // database engine (commits written through to the disk, the engine's own latches), not
    // computing, so throughput grows with the calls in flight up to about 16 and no further,
    // on two cores as on more. A turn is set aside after a second, ten times a slow call
    // under load: by then it is waiting for a lock, not working.
    static Limits defaultLimits();

    explicit DatabaseTurns(Limits limits = defaultLimits());
    DatabaseTurns(const DatabaseTurns&) = delete;
    DatabaseTurns& operator=(const DatabaseTurns&) = delete;

    class Turn;
    // Waits for a turn, behind every session that asked before.
    Turn take();

    const Limits& limits() const { return limits_; }
    // Turns that count against the limit, turns set aside as stalled, sessions waiting.
    std::size_t running() const;
    std::size_t stalled() const;
    std::size_t waiting() const;

private:
    struct Holder {
        Clock::time_point since;
        bool stalled = false;
    };
    using Holders = std::list<Holder>;
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
        Holders::iterator holder;
    };

    Holders::iterator admit(Clock::time_point now); // with the lock held
    void release(Holders::iterator holder);
    void grantWaiting(); // with the lock held
    bool setAsideStalled(Clock::time_point now);

    const Limits limits_;
    mutable std::mutex mutex_;
    Holders running_;          // counted, oldest first
    Holders stalled_;          // held past stallAfter, no longer counted
    std::list<Waiter*> queue_; // in arrival order; each Waiter lives on its thread's stack
};

// One session's turn: given back when destroyed.
class DatabaseTurns::Turn {
public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn();

private:
    friend class DatabaseTurns;
    Turn(DatabaseTurns& turns, Holders::iterator holder) : turns_(&turns), holder_(holder) {}
    DatabaseTurns* turns_;
    Holders::iterator holder_;
};

} // namespace zelta::session
