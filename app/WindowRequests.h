#pragma once
// The queue of what the sessions ask of the operator's window (captions, message boxes, the
// end of the program), kept in the order asked and bounded, without any toolkit: the Qt
// hand-over and any other view take their requests from it.
//
// A person reads a box in seconds; a terminal can ask for thousands a second. So a box's text
// is plain and cut to a readable length, each source (a terminal's address) has at most a few
// boxes waiting, and what comes beyond them is merged into its last waiting box ("and 4,999
// more from 192.168.0.31"); at most `boxes` wait in all, and a source with no room is counted
// on the last box ("and 300 more from other terminals"). Captions waiting one after the other
// collapse into the last; nothing is queued after a request to end the program.

#include "session/WindowOperations.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::app {

struct WindowRequestLimits {
    std::size_t boxes = 20;         // message boxes waiting, in all
    std::size_t boxesPerSource = 3; // waiting boxes of one source before its notices merge
    std::size_t characters = 500;   // of a box's text, then cut with "…"
    std::size_t lines = 12;         // of a box's text, then cut with "…"
};

struct WindowRequest {
    enum class Kind { Caption, Message, Terminate };
    Kind kind = Kind::Caption;
    std::string title;  // Message
    std::string text;   // Caption: the caption; Message: the box's plain text, counts included
    std::string logged; // Message: the line for the log (the terminal's values masked)
    session::MessageIcon icon = session::MessageIcon::None;
    std::uint64_t merged = 0; // Message: notices of its source merged into it
    std::uint64_t others = 0; // Message: notices of other sources counted on it
};

class WindowRequests {
public:
    explicit WindowRequests(WindowRequestLimits limits = {});

    // From any thread; never waits for the window.
    void setCaption(std::string caption);
    void showNotice(const session::Notice& notice);
    void requestTerminate();

    // The next request to carry out, from the window's thread; none when nothing waits.
    std::optional<WindowRequest> next();

private:
    struct Entry {
        WindowRequest::Kind kind;
        session::Notice notice;   // the caption in `notice.text`
        std::uint64_t merged = 0; // further notices of the same source, not shown
        std::uint64_t others = 0; // notices of other sources that found no room
    };

    const WindowRequestLimits limits_;
    std::mutex mutex_;
    std::deque<Entry> queue_;
    std::size_t boxes_ = 0; // message entries in queue_
    bool terminating_ = false;
};

// `text` as a box shows it: control characters other than line feeds and tabs replaced by
// U+FFFD (bidirectional overrides included), bytes that are not UTF-8 too; cut after
// `characters` characters or `lines` lines with "…" appended.
std::string plainBoxText(std::string_view text, std::size_t characters, std::size_t lines);

// 4999 as "4,999".
std::string groupedNumber(std::uint64_t n);

} // namespace zelta::app
