#include "firebird/TextCodec.h"

#include "firebird/Error.h"

#include <algorithm>
#include <stdexcept>

namespace zelta::firebird {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; the rest of the upper half is Latin-1's, the same number as
// the character. The five bytes the code page leaves undefined stand for the C1 control
// characters of the same number, as Windows itself decodes them.
constexpr char32_t upperControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

char32_t fromCp1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? upperControls[byte - 0x80] : byte;
}

// The byte for `c`, or -1 when the code page has none.
int toCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (upperControls[i] == c)
            return 0x80 + i;
    return -1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when `lead` cannot start one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The character of the well-formed sequence of `length` bytes at the start of `s`.
char32_t decodeUtf8(std::string_view s, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
    };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
               (byte(3) & 0x3F);
    }
}

// Shortens long text for a message: a window around the character at `position`.
std::string excerpt(std::string_view text, std::size_t position, std::size_t length) {
    constexpr std::size_t context = 30;
    if (text.size() <= 2 * context + length)
        return std::string(text);
    std::size_t begin = position > context ? position - context : 0;
    std::size_t end = std::min(text.size(), position + length + context);
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return (begin > 0 ? "…" : "") + std::string(text.substr(begin, end - begin)) +
           (end < text.size() ? "…" : "");
}

} // namespace

std::string TextCodec::toDatabase(std::string_view utf8) {
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(utf8[at]));
        if (length == 0 || at + length > utf8.size() || !isValidUtf8(utf8.substr(at, length)))
            throw TextEncodingError("Text \"" + excerpt(utf8, at, 1) +
                                    "\" cannot be stored: it is not valid UTF-8.");
        const char32_t c = decodeUtf8(utf8.substr(at), length);
        if (c >= 0xE0000 && c <= 0xE007F) { // invisible tags: dropped, as the C library does
            at += length;
            continue;
        }
        const int byte = toCp1252(c);
        if (byte < 0)
            throw TextEncodingError("Text \"" + excerpt(utf8, at, length) +
                                    "\" cannot be stored: the database's character set "
                                    "(Windows-1252) has no \"" +
                                    std::string(utf8.substr(at, length)) + "\".");
        out.push_back(static_cast<char>(byte));
        at += length;
    }
    return out;
}

std::string TextCodec::fromDatabase(std::string_view cp1252) {
    bool ascii = true;
    for (const char c : cp1252)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(cp1252);
    std::string out;
    out.reserve(cp1252.size() * 2);
    for (const char c : cp1252)
        appendUtf8(out, fromCp1252(static_cast<unsigned char>(c)));
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        if (length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
                return false; // overlong, or a surrogate
        } else if (length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
                return false; // overlong, or beyond U+10FFFF
        }
        i += length;
    }
    return true;
}

} // namespace zelta::firebird
