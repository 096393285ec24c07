#pragma once
// Request lines of megabytes are handled one at a time, all connections together. Handling a
// line holds several times its size (the parsed request, its texts, the reply and its written
// form): the budget of partly received lines bounds what waits, this bounds what is handled.
// Four lines of 60 MiB handled at once held 1.4 GB; a usual request never waits here.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zelta::server {

class LargeLineTurn {
public:
    // Lines of this size and more take the turn.
    static constexpr std::size_t largeBytes = 1024 * 1024;

    LargeLineTurn() = default;
    LargeLineTurn(const LargeLineTurn&) = delete;
    LargeLineTurn& operator=(const LargeLineTurn&) = delete;

    // Waits for the turn, asking `abandoned()` every 100 ms meanwhile; returns false, without
    // the turn, once it says the line's connection is gone.
    template <class Abandoned> bool take(Abandoned&& abandoned) {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (free_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !taken_; })) {
                    taken_ = true;
                    return true;
                }
            }
            if (abandoned())
                return false;
        }
    }
    void give() {
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
};

} // namespace zelta::server
