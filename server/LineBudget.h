#pragma once
// One budget for the request lines that all connections together hold partly received. A
// line that does not fit in a single read waits whole in its connection's memory until its
// line end comes; without a shared bound, a few connections each sending most of a 64 MiB line
// without ending it hold the server's memory.

#include <atomic>
#include <cstddef>

namespace zelta::server {

class LineBudget {
public:
    explicit LineBudget(std::size_t bytes) : limit_(bytes) {}
    LineBudget(const LineBudget&) = delete;
    LineBudget& operator=(const LineBudget&) = delete;

    // Takes `bytes` when they fit; false (and nothing taken) otherwise.
    bool take(std::size_t bytes) noexcept {
        std::size_t held = held_.load();
        do {
            if (bytes > limit_ - held)
                return false;
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void give(std::size_t bytes) noexcept { held_ -= bytes; }

    std::size_t limit() const noexcept { return limit_; }
    std::size_t held() const noexcept { return held_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

} // namespace zelta::server
