/*
 * Converts between Windows-1252 bytes and Unicode using one table for 0x80..0x9F, while every
 * other byte maps to the code point of its own number. windows1252Byte inverts that mapping and
 * windows1252ToUtf8 decodes byte by byte.
 */
#include "text/Windows1252.h"

#include "text/Utf8.h"

#include <array>

namespace zelta::text {

namespace {

// Code points of the bytes 0x80..0x9F; the undefined ones keep their own number.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

char32_t windows1252CodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char32_t{byte};
}

int windows1252Byte(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    // Only the 0x80..0x9F table is left to search, for example U+20AC at index 0 gives 0x80 and
    // U+0081 gives 0x81.
    for (std::size_t i = 0; i < high.size(); ++i)
        if (high[i] == codePoint)
            return static_cast<int>(0x80 + i);
    return -1;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    if (isAscii(bytes))
        return std::string(bytes);
    std::string out;
    // Each byte from 0x80 up grows to two or three UTF-8 bytes, so this is only a starting size.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes)
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(c)));
    return out;
}

} // namespace zelta::text
