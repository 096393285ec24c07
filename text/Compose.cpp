#include "text/Compose.h"

#include "text/Utf8.h"

#include <algorithm>
#include <array>

namespace zelta::text {

namespace {

struct Composition {
    char base;
    char16_t mark;
    char16_t composed;
};

// Every character of Windows-1252 whose canonical decomposition is a letter and one mark,
// ordered by letter and mark (generated from Unicode's data).
constexpr Composition compositions[] = {
    {'A', 0x0300, 0x00C0}, {'A', 0x0301, 0x00C1}, {'A', 0x0302, 0x00C2}, {'A', 0x0303, 0x00C3},
    {'A', 0x0308, 0x00C4}, {'A', 0x030A, 0x00C5}, {'C', 0x0327, 0x00C7}, {'E', 0x0300, 0x00C8},
    {'E', 0x0301, 0x00C9}, {'E', 0x0302, 0x00CA}, {'E', 0x0308, 0x00CB}, {'I', 0x0300, 0x00CC},
    {'I', 0x0301, 0x00CD}, {'I', 0x0302, 0x00CE}, {'I', 0x0308, 0x00CF}, {'N', 0x0303, 0x00D1},
    {'O', 0x0300, 0x00D2}, {'O', 0x0301, 0x00D3}, {'O', 0x0302, 0x00D4}, {'O', 0x0303, 0x00D5},
    {'O', 0x0308, 0x00D6}, {'S', 0x030C, 0x0160}, {'U', 0x0300, 0x00D9}, {'U', 0x0301, 0x00DA},
    {'U', 0x0302, 0x00DB}, {'U', 0x0308, 0x00DC}, {'Y', 0x0301, 0x00DD}, {'Y', 0x0308, 0x0178},
    {'Z', 0x030C, 0x017D}, {'a', 0x0300, 0x00E0}, {'a', 0x0301, 0x00E1}, {'a', 0x0302, 0x00E2},
    {'a', 0x0303, 0x00E3}, {'a', 0x0308, 0x00E4}, {'a', 0x030A, 0x00E5}, {'c', 0x0327, 0x00E7},
    {'e', 0x0300, 0x00E8}, {'e', 0x0301, 0x00E9}, {'e', 0x0302, 0x00EA}, {'e', 0x0308, 0x00EB},
    {'i', 0x0300, 0x00EC}, {'i', 0x0301, 0x00ED}, {'i', 0x0302, 0x00EE}, {'i', 0x0308, 0x00EF},
    {'n', 0x0303, 0x00F1}, {'o', 0x0300, 0x00F2}, {'o', 0x0301, 0x00F3}, {'o', 0x0302, 0x00F4},
    {'o', 0x0303, 0x00F5}, {'o', 0x0308, 0x00F6}, {'s', 0x030C, 0x0161}, {'u', 0x0300, 0x00F9},
    {'u', 0x0301, 0x00FA}, {'u', 0x0302, 0x00FB}, {'u', 0x0308, 0x00FC}, {'y', 0x0301, 0x00FD},
    {'y', 0x0308, 0x00FF}, {'z', 0x030C, 0x017E},
};

// Characters that NFC replaces by one character of the code page, whatever follows.
char32_t singleton(char32_t c) {
    switch (c) {
    case 0x037E: // GREEK QUESTION MARK
        return U';';
    case 0x0387: // GREEK ANO TELEIA
        return 0x00B7;
    case 0x1FEF: // GREEK VARIA
        return U'`';
    case 0x1FFD: // GREEK OXIA
        return 0x00B4;
    case 0x212A: // KELVIN SIGN
        return U'K';
    case 0x212B: // ANGSTROM SIGN
        return 0x00C5;
    default:
        return c;
    }
}

// U+0340 and U+0341 are the grave and acute accents in NFC.
char32_t canonicalMark(char32_t c) {
    return c == 0x0340 ? 0x0300 : c == 0x0341 ? 0x0301 : c;
}

char32_t composed(char32_t base, char32_t mark) {
    if (base >= 0x80 || mark < 0x0300 || mark > 0x036F)
        return 0;
    const auto at = std::lower_bound(
        std::begin(compositions), std::end(compositions), std::pair(base, mark),
        [](const Composition& c, const std::pair<char32_t, char32_t>& key) {
            return std::pair<char32_t, char32_t>(static_cast<unsigned char>(c.base), c.mark) < key;
        });
    if (at == std::end(compositions) || static_cast<unsigned char>(at->base) != base ||
        at->mark != mark)
        return 0;
    return at->composed;
}

} // namespace

bool mayCompose(std::string_view utf8) {
    // Every mark and singleton above starts with one of these bytes in UTF-8.
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0xCC || b == 0xCD || b == 0xCE || b == 0xE1 || b == 0xE2)
            return true;
    }
    return false;
}

std::string composeForWindows1252(std::string_view utf8) {
    if (!mayCompose(utf8) || !isValidUtf8(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    char32_t previous = 0; // the last character written, while it may still take a mark
    std::size_t previousAt = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8SequenceLength(utf8, at);
        const char32_t c = singleton(canonicalMark(utf8CodePoint(utf8, at, length)));
        at += length;
        if (const char32_t both = previous ? composed(previous, c) : 0) {
            out.resize(previousAt);
            appendUtf8(out, both);
            previous = 0;
            continue;
        }
        previous = c < 0x80 ? c : 0;
        previousAt = out.size();
        appendUtf8(out, c);
    }
    return out;
}

} // namespace zelta::text
