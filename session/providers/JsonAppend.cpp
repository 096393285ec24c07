/*
 * Appenders that write JSON pieces directly onto the caller's string without clearing it. They
 * write quoted escaped text, text converted from Windows-1252, doubles, and base64 output, with a
 * matching base64 decoder. Base64 encoding uses a table of character pairs built at compile time,
 * so each three-byte group takes two look-ups.
 */
#include "session/providers/JsonAppend.h"

#include "text/Windows1252.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zelta::session::providers {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes at or above 0x20 pass unchanged, UTF-8 sequences included. Each run of them is
        // appended in one piece when a byte that needs escaping, or the end, is reached.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text.substr(plainStart));
    out += '"';
}

void appendJsonStringFromCp1252(std::string& out, std::string_view bytes) {
    appendJsonString(out, text::windows1252ToUtf8(bytes));
}

void appendJsonDouble(std::string& out, double value) {
    // JSON has no NaN or infinity, so those are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same double, which fits in 32
    // characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

namespace {
constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: two look-ups per three bytes instead of four.
constexpr std::array<std::array<char, 2>, 4096> base64Pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        // Entry n holds the characters for its high and low six bits. For example, 65 (1 and 1)
        // gives "BB".
        pairs[n] = {base64Alphabet[n >> 6], base64Alphabet[n & 63]};
    }
    return pairs;
}();
} // namespace

void appendBase64(std::string& out, std::string_view bytes) {
    // Written in place rather than a character at a time: pictures are most of a menu's bytes.
    const std::size_t start = out.size();
    // Four characters per started group of three bytes; for example, 5 bytes take (5+2)/3*4 = 8
    // characters.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    const auto byte = [&](std::size_t i) -> std::uint32_t {
        return static_cast<unsigned char>(bytes[i]);
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        std::memcpy(p, base64Pairs[n >> 12].data(), 2);
        std::memcpy(p + 2, base64Pairs[n & 0xFFF].data(), 2);
        p += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) {
        return;
    }
    // One leftover byte gives two characters and "==", and two leftover bytes give three
    // characters and "=".
    const std::uint32_t n = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
    *p++ = base64Alphabet[(n >> 18) & 63];
    *p++ = base64Alphabet[(n >> 12) & 63];
    *p++ = rest == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
    *p = '=';
}

std::string decodeBase64(std::string_view text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Trailing '=' are dropped without being counted, so any amount of padding is accepted.
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // A single leftover sextet cannot make a byte. Two or three leftover sextets yield one or two
    // bytes.
    if (text.size() % 4 == 1) {
        throw std::invalid_argument("not base64: wrong length");
    }
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = sextet(c);
        // Whitespace and line breaks count as unexpected characters.
        if (v < 0) {
            throw std::invalid_argument("not base64: unexpected character");
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // Every 8 bits gathered become one byte. Fewer than 8 bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace zelta::session::providers
