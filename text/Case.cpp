/*
 * Builds the string forms of the ASCII-only folding in Case.h on the per-character asciiUpper and
 * asciiLower, so bytes at 0x80 and above pass through unchanged. Equality, ordering and hashing
 * all fold byte by byte, so strings that are equal under equalsIgnoringCase also hash alike.
 */
#include "text/Case.h"

#include <algorithm>
#include <cstdint>

namespace zelta::text {

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = asciiUpper(c);
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
    // The unsigned casts put bytes above ASCII after every letter rather than before; with '_'
    // (0x5F) below 'a' (0x61), "ds_a" sorts before "dsa".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) <
               static_cast<unsigned char>(asciiLower(y));
    });
}

std::size_t CaseInsensitiveHash::operator()(std::string_view text) const noexcept {
    // FNV-1a over the upper-cased bytes, 64-bit also where std::size_t is 32 (the 32-bit
    // Windows build): its constants do not fit there.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(asciiUpper(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

} // namespace zelta::text
