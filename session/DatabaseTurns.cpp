/*
 * Lets at most limits_.running holders count at once. Holders live in std::list so a Turn's
 * iterator stays valid when its node is spliced from running_ to stalled_. take() admits at once
 * only when nobody queues; otherwise it queues a Waiter on its own stack, and only the head of the
 * queue sleeps until the oldest running turn's deadline. Destroying a Turn calls release(), which
 * frees its holder and grants queued waiters in order. All state is guarded by mutex_.
 */
#include "session/DatabaseTurns.h"

namespace zelta::session {

DatabaseTurns::Limits DatabaseTurns::defaultLimits() {
    return {16, std::chrono::seconds(1)};
}

DatabaseTurns::DatabaseTurns(Limits limits) : limits_(limits) {
    // With zero turns, no session could ever be granted one.
    if (limits_.running == 0)
        throw std::invalid_argument("At least one session must be able to use the database");
}

DatabaseTurns::Turn DatabaseTurns::take() {
    std::unique_lock lock(mutex_);
    // Checking the queue first keeps arrival order, because a newcomer never overtakes a waiter.
    // With 16 running and the oldest held 1.2 s, it is set aside and the newcomer becomes the
    // 16th.
    if (queue_.empty() && (running_.size() < limits_.running || setAsideStalled(Clock::now())))
        return Turn(*this, admit(Clock::now()));

    Waiter me;
    queue_.push_back(&me);
    // The loop absorbs spurious wakeups. granted and holder are set together by grantWaiting()
    // under the lock.
    while (!me.granted) {
        // Only the first in line watches the oldest turn; the others wait to become first.
        if (queue_.front() != &me || running_.empty()) {
            me.wake.wait(lock);
            continue;
        }
        // Re-read on each pass, because the front changes when turns are released or set aside.
        const Clock::time_point deadline = running_.front().since + limits_.stallAfter;
        if (me.wake.wait_until(lock, deadline) == std::cv_status::timeout && !me.granted &&
            setAsideStalled(Clock::now()))
            grantWaiting();
    }
    return Turn(*this, me.holder);
}

DatabaseTurns::Holders::iterator DatabaseTurns::admit(Clock::time_point now) {
    // Appending keeps running_ oldest first, which setAsideStalled() relies on.
    running_.push_back(Holder{now, false});
    return std::prev(running_.end());
}

bool DatabaseTurns::setAsideStalled(Clock::time_point now) {
    if (running_.empty() || now - running_.front().since < limits_.stallAfter)
        return false;
    running_.front().stalled = true;
    // splice moves the node itself, and the stalled flag tells release() which list holds it.
    stalled_.splice(stalled_.end(), running_, running_.begin());
    return true;
}

void DatabaseTurns::grantWaiting() {
    bool headChanged = false;
    // Each holder is created here on the waiter's behalf, so its slot counts before the waiter
    // wakes.
    while (!queue_.empty() && running_.size() < limits_.running) {
        Waiter* next = queue_.front();
        queue_.pop_front();
        next->holder = admit(Clock::now());
        next->granted = true;
        next->wake.notify_one();
        headChanged = true;
    }
    // The new first in line starts watching the oldest turn.
    if (headChanged && !queue_.empty())
        queue_.front()->wake.notify_one();
}

void DatabaseTurns::release(Holders::iterator holder) {
    std::lock_guard lock(mutex_);
    (holder->stalled ? stalled_ : running_).erase(holder);
    grantWaiting();
}

std::size_t DatabaseTurns::running() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

std::size_t DatabaseTurns::stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_.size();
}

std::size_t DatabaseTurns::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// The moved-from Turn holds null, so only the new one releases.
DatabaseTurns::Turn::Turn(Turn&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), holder_(other.holder_) {}

DatabaseTurns::Turn::~Turn() {
    if (turns_)
        turns_->release(holder_);
}

} // namespace zelta::session
