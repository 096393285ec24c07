/*
 * Implements the bounded request queue. Each producer call takes the mutex, then either appends to
 * queue_ or merges into an entry already there, and keeps boxes_ equal to the number of waiting
 * message entries. next() pops under the lock and builds the count lines after releasing it. A
 * notice's texts are cut by plainBoxText when queued, so a waiting entry holds at most the limits
 * plus the ellipsis. Once requestTerminate has run, every producer call is ignored, so the
 * terminate entry stays last.
 */
#include "app/WindowRequests.h"

#include "app/PlainText.h"

#include "text/Utf8.h"

namespace zelta::app {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr std::string_view ellipsis = "\u2026";

// Notices count as the same source only when source, title and icon all match, so one terminal
// with two different titles gets separate boxes.
bool sameKind(const session::Notice& a, const session::Notice& b) {
    return a.source == b.source && a.title == b.title && a.icon == b.icon;
}

std::string moreFrom(std::uint64_t n, const std::string& source) {
    std::string line = "and " + groupedNumber(n) + " more";
    if (!source.empty())
        line += " from " + source;
    return line;
}

std::string moreFromOthers(std::uint64_t n) {
    return "and " + groupedNumber(n) + " more from other terminals";
}

} // namespace

// Puts a comma every three digits from the right: "1234567" gets one at index 4, then one at index
// 1, giving "1,234,567"; numbers of up to three digits are left as they are.
std::string groupedNumber(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

std::string plainBoxText(std::string_view text, std::size_t characters, std::size_t lines) {
    std::string out;
    out.reserve(std::min(text.size(), characters * 2));
    std::size_t shown = 0;
    std::size_t lineCount = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        if (shown == characters || (text[pos] == '\n' && lineCount == lines)) {
            out += ellipsis;
            return out;
        }
        // A length of 0 leaves c as U+FFFD and moves on by a single byte, so decoding starts again
        // at the following byte.
        const std::size_t length = text::utf8SequenceLength(text, pos);
        char32_t c = replacement;
        if (length > 0)
            c = text::utf8CodePoint(text, pos, length);
        pos += length > 0 ? length : 1;
        // A tab passes through, and a line feed only raises the line count. Each character,
        // replaced or not, counts once towards the limit.
        if (c == '\n')
            ++lineCount;
        else if (c != '\t' && isLayoutControl(c))
            c = replacement;
        text::appendUtf8(out, c);
        ++shown;
    }
    return out;
}

WindowRequests::WindowRequests(WindowRequestLimits limits) : limits_(limits) {}

void WindowRequests::setCaption(std::string caption) {
    std::lock_guard lock(mutex_);
    if (terminating_)
        return;
    // Only the last of captions set one after the other is ever seen for more than a moment.
    if (!queue_.empty() && queue_.back().kind == WindowRequest::Kind::Caption) {
        queue_.back().notice.text = std::move(caption);
        return;
    }
    Entry entry{WindowRequest::Kind::Caption, {}};
    entry.notice.text = std::move(caption);
    queue_.push_back(std::move(entry));
}

void WindowRequests::showNotice(const session::Notice& notice) {
    std::lock_guard lock(mutex_);
    if (terminating_)
        return;
    // The waiting boxes of the same source, and the last of them.
    std::size_t sameSource = 0;
    Entry* lastOfSource = nullptr;
    Entry* lastBox = nullptr;
    for (Entry& entry : queue_) {
        if (entry.kind != WindowRequest::Kind::Message)
            continue;
        lastBox = &entry;
        if (sameKind(entry.notice, notice)) {
            ++sameSource;
            lastOfSource = &entry;
        }
    }
    // Full means the waiting boxes of all sources have reached the limit. A notice whose source
    // already has a waiting box merges into its last one when either limit is reached: with
    // boxesPerSource 3, the fourth notice raises merged on the third box.
    const bool full = boxes_ >= limits_.boxes;
    if (lastOfSource && (sameSource >= limits_.boxesPerSource || full)) {
        ++lastOfSource->merged;
        return;
    }
    // The notice has no box of its own to merge into and there is no room, so it is only counted
    // on the last waiting box of any source.
    if (full) {
        if (lastBox)
            ++lastBox->others;
        return; // a limit of no boxes at all: nothing is shown
    }
    Entry entry{WindowRequest::Kind::Message, notice};
    // Cut now: a flood of long texts must not fill the memory while the boxes wait.
    entry.notice.text = plainBoxText(notice.text, limits_.characters, limits_.lines);
    entry.notice.logged = plainBoxText(notice.logged, limits_.characters, limits_.lines);
    queue_.push_back(std::move(entry));
    ++boxes_;
}

void WindowRequests::requestTerminate() {
    std::lock_guard lock(mutex_);
    if (terminating_)
        return;
    // Set under the lock, so no caption or notice can be queued behind the terminate entry, and a
    // second request adds nothing.
    terminating_ = true;
    queue_.push_back({WindowRequest::Kind::Terminate, {}});
}

// The entry is taken under the lock, and the texts are built after it is released, so producers
// are not held up by the string work.
std::optional<WindowRequest> WindowRequests::next() {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return std::nullopt;
        entry = std::move(queue_.front());
        queue_.pop_front();
        // Only message entries were counted in boxes_; this frees room for a box of any source.
        if (entry.kind == WindowRequest::Kind::Message)
            --boxes_;
    }
    WindowRequest request;
    request.kind = entry.kind;
    request.text = std::move(entry.notice.text);
    if (entry.kind != WindowRequest::Kind::Message)
        return request;
    request.title = std::move(entry.notice.title);
    request.icon = entry.notice.icon;
    request.logged = std::move(entry.notice.logged);
    request.merged = entry.merged;
    request.others = entry.others;
    // With merged 4999 from source S and others 300, the box text gets a blank line, then "and
    // 4,999 more from S", then "and 300 more from other terminals" on the next line.
    std::string counts;
    if (entry.merged > 0)
        counts = moreFrom(entry.merged, entry.notice.source);
    if (entry.others > 0)
        counts += (counts.empty() ? "" : "\n") + moreFromOthers(entry.others);
    if (!counts.empty())
        request.text += "\n\n" + counts;
    // The log names the source even of a single notice, and the counts on the same line.
    std::string suffix;
    if (!entry.notice.source.empty())
        suffix = "from " + entry.notice.source;
    // With the same counts, the log line ends in " (from S, and 4,999 more not shown, and 300 more
    // from other terminals not shown)".
    if (entry.merged > 0)
        suffix += (suffix.empty() ? "" : ", ") + moreFrom(entry.merged, {}) + " not shown";
    if (entry.others > 0)
        suffix += (suffix.empty() ? "" : ", ") + moreFromOthers(entry.others) + " not shown";
    if (!suffix.empty())
        request.logged += " (" + suffix + ")";
    return request;
}

} // namespace zelta::app
