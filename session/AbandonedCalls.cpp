#include "session/AbandonedCalls.h"

namespace zelta::session {

AbandonedCalls::AbandonedCalls(std::chrono::milliseconds interval, std::chrono::milliseconds grace)
    : interval_(interval), grace_(grace), thread_([this] { run(); }) {}

AbandonedCalls::~AbandonedCalls() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

AbandonedCalls::Watch AbandonedCalls::watch(std::function<bool()> abandoned,
                                            std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    const bool wasIdle = entries_.empty();
    entries_.push_front(
        {std::chrono::steady_clock::now(), std::move(abandoned), std::move(cancel)});
    // Only a sleeping watcher needs waking; a busy one sees the call at its next look.
    if (wasIdle)
        changed_.notify_all();
    return Watch(*this, entries_.begin());
}

AbandonedCalls::Watch::~Watch() {
    // Under the lock: a cancel of this call that has begun ends before the caller goes on.
    std::lock_guard lock(calls_.mutex_);
    calls_.entries_.erase(entry_);
}

void AbandonedCalls::run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (entries_.empty()) {
            changed_.wait(lock, [&] { return ending_ || !entries_.empty(); });
            continue;
        }
        changed_.wait_for(lock, interval_, [&] { return ending_; });
        const auto now = std::chrono::steady_clock::now();
        for (const Entry& entry : entries_) {
            try {
                if (now - entry.started >= grace_ && entry.abandoned())
                    entry.cancel();
            } catch (...) {
                // A look that fails is tried again at the next one.
            }
        }
    }
}

} // namespace zelta::session
