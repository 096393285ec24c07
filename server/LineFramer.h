#pragma once
// Splits a connection's byte stream into request lines: each ends with LF, a CR before the
// LF is dropped, empty lines are skipped. A line over the limit is reported as soon as it
// passes the limit and is never buffered whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelta::server {

class LineFramer {
public:
    explicit LineFramer(std::size_t maxLine) : maxLine_(maxLine) {}

    enum class Status {
        More,    // every complete line was handled; waiting for more bytes
        TooLong, // a line passed the limit; see discarding()
    };

    // Calls onLine(std::string_view) for each complete line.
    template <class OnLine> Status consume(std::string_view chunk, OnLine&& onLine);

    // After TooLong: true while the rest of the over-long line is still to come.
    bool discarding() const { return discarding_; }
    // Drops bytes of the over-long line up to and including its LF.
    void discard(std::string_view chunk) {
        if (chunk.find('\n') != std::string_view::npos)
            discarding_ = false;
    }

private:
    static std::string_view trimmed(std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }

    std::size_t maxLine_;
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
                pending_.clear();
                discarding_ = true;
                return Status::TooLong;
            }
            pending_.append(chunk);
            return Status::More;
        }
        const bool cr =
            lf > 0 ? chunk[lf - 1] == '\r' : !pending_.empty() && pending_.back() == '\r';
        if (pending_.size() + lf - (cr ? 1 : 0) > maxLine_) {
            pending_.clear();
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
        if (!line.empty())
            onLine(line);
        pending_.clear();
    }
    return Status::More;
}

} // namespace zelta::server
