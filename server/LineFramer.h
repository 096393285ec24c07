#pragma once
// Splits a connection's byte stream into request lines: each ends with LF, a CR before the
// LF is dropped, empty lines are skipped. A line over the limit is reported as soon as it
// passes the limit and is never buffered whole. A line waiting for its line end takes its
// bytes past the first `freeBytes` from the shared budget of partly received lines.

#include "server/LineBudget.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zelta::server {

class LineFramer {
public:
    // What every connection may hold of a line without asking the budget: a request of a
    // usual size, split across reads, never meets a budget spent by others.
    static constexpr std::size_t freeBytes = 64 * 1024;

    explicit LineFramer(std::size_t maxLine, LineBudget* budget = nullptr)
        : maxLine_(maxLine), budget_(budget) {}
    ~LineFramer() { release(); }
    LineFramer(const LineFramer&) = delete;
    LineFramer& operator=(const LineFramer&) = delete;

    enum class Status {
        More,       // every complete line was handled; waiting for more bytes
        TooLong,    // a line passed the limit; see discarding()
        OverBudget, // the budget of partly received lines could not hold the line; see
                    // discarding()
        Stopped,    // onLine returned false: the rest of the chunk was dropped unread
    };

    // Calls onLine(std::string_view) for each complete line. An onLine that returns bool
    // stops the chunk by returning false (the connection is done with).
    template <class OnLine> Status consume(std::string_view chunk, OnLine&& onLine);

    // After TooLong or OverBudget: true while the rest of the line is still to come.
    bool discarding() const { return discarding_; }
    // Drops bytes of the refused line up to and including its LF.
    void discard(std::string_view chunk) {
        if (chunk.find('\n') != std::string_view::npos)
            discarding_ = false;
    }
    // Whether part of a line has come without its line end yet (a refused one included).
    bool holdsPartialLine() const { return !pending_.empty() || discarding_; }
    // True once after a line of megabytes was let go: the memory can go back to the system.
    bool releasedLargeLine() { return std::exchange(releasedLarge_, false); }

private:
    static std::string_view trimmed(std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }
    bool reserve(std::size_t size) {
        const std::size_t needed = size > freeBytes ? size - freeBytes : 0;
        if (needed <= charged_ || !budget_)
            return true;
        if (!budget_->take(needed - charged_))
            return false;
        charged_ = needed;
        return true;
    }
    void release() {
        if (budget_ && charged_)
            budget_->give(charged_);
        charged_ = 0;
    }
    void clearPending() {
        release();
        // A line of megabytes leaves no buffer of megabytes behind it.
        if (pending_.capacity() > 4 * freeBytes) {
            releasedLarge_ = releasedLarge_ || pending_.capacity() > 16 * freeBytes;
            std::string().swap(pending_);
        } else
            pending_.clear();
    }

    std::size_t maxLine_;
    LineBudget* budget_;
    std::size_t charged_ = 0; // taken from the budget for pending_
    bool releasedLarge_ = false;
    std::string pending_; // the start of a line whose LF has not come yet
    bool discarding_ = false;
};

template <class OnLine>
LineFramer::Status LineFramer::consume(std::string_view chunk, OnLine&& onLine) {
    while (!chunk.empty()) {
        const std::size_t lf = chunk.find('\n');
        if (lf == std::string_view::npos) {
            // One byte of slack: it may be the CR of a CR LF.
            if (pending_.size() + chunk.size() > maxLine_ + 1) {
                clearPending();
                discarding_ = true;
                return Status::TooLong;
            }
            if (!reserve(pending_.size() + chunk.size())) {
                clearPending();
                discarding_ = true;
                return Status::OverBudget;
            }
            pending_.append(chunk);
            return Status::More;
        }
        const bool cr =
            lf > 0 ? chunk[lf - 1] == '\r' : !pending_.empty() && pending_.back() == '\r';
        if (pending_.size() + lf - (cr ? 1 : 0) > maxLine_) {
            clearPending();
            return Status::TooLong;
        }
        std::string_view line;
        if (pending_.empty()) {
            line = chunk.substr(0, lf); // whole line inside the chunk: no copy
        } else {
            pending_.append(chunk.substr(0, lf));
            line = pending_;
        }
        chunk.remove_prefix(lf + 1);
        line = trimmed(line);
        if (!line.empty()) {
            if constexpr (std::is_same_v<decltype(onLine(line)), bool>) {
                if (!onLine(line)) {
                    clearPending();
                    return Status::Stopped;
                }
            } else {
                onLine(line);
            }
        }
        clearPending();
    }
    return Status::More;
}

} // namespace zelta::server
