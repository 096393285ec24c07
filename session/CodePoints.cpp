#include "session/CodePoints.h"

#include <stdexcept>
#include <vector>

namespace zelta::session {

namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when there is none (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
std::size_t sequenceLength(std::string_view s, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    auto cont = [&](std::size_t i) { return pos + i < s.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if ((b0 == 0xE0 && byte(1) < 0xA0) || (b0 == 0xED && byte(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((b0 == 0xF0 && byte(1) < 0x90) || (b0 == 0xF4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

std::string reverseCodePoints(std::string_view utf8) {
    std::vector<std::string_view> codePoints;
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto length = sequenceLength(utf8, pos);
        if (length == 0)
            throw std::invalid_argument("The text is not valid UTF-8 (byte " + std::to_string(pos) +
                                        ")");
        codePoints.push_back(utf8.substr(pos, length));
        pos += length;
    }
    std::string reversed;
    reversed.reserve(utf8.size());
    for (auto it = codePoints.rbegin(); it != codePoints.rend(); ++it)
        reversed += *it;
    return reversed;
}

} // namespace zelta::session
