/*
 * Checks UTF-8 by decoding one sequence at a time. firstInvalidUtf8 stops at the first offset that
 * fails. validUtf8 writes U+FFFD for a failing byte and resumes at the next byte. codePoints
 * counts the bytes that are not continuation bytes, which equals the code point count only for
 * valid text.
 */
#include "server/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace zelta::server {

namespace {

// Length of the valid sequence at the start of `s`, or 0.
std::size_t sequenceLength(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    // The lead byte sets the length: 0xE2 >> 4 is 0xE, so 3. Continuation bytes 0x80–0xBF and
    // bytes from 0xF8 give 0.
    const std::size_t len = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 0;
    if (len == 0 || len > s.size())
        return 0;
    if (len == 1)
        return 1;
    // 0x7F >> len keeps the lead byte's payload bits: 0x0F for len 3, 0x07 for len 4.
    std::uint32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Example: C0 80 decodes to 0, below least[2] = 0x80, so the overlong form is rejected.
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::size_t firstInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = sequenceLength(text.substr(i));
        if (len == 0)
            return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = sequenceLength(text.substr(i));
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by one byte means a cut-off E2 82 becomes two U+FFFD, since 82 alone also
            // fails.
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::size_t codePoints(std::string_view validText) {
    return static_cast<std::size_t>(std::count_if(validText.begin(), validText.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace zelta::server
