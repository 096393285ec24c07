#pragma once
// Characters that change how the text around them is shown instead of showing themselves: the
// C0 and C1 controls, DEL, the line and paragraph separators and the bidirectional marks,
// embeddings, overrides and isolates (which can make a line read backwards). Neither a log line
// nor a message box lets one through as it is.

namespace zelta::app {

constexpr bool isLayoutControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace zelta::app
