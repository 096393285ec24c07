/*
 * Converts between the program's UTF-8 and the database's Windows-1252. toDatabase() decodes one
 * UTF-8 sequence at a time and maps each code point to its single byte, while fromDatabase() hands
 * the whole text to the shared table. Each refusal throws TextEncodingError quoting a short
 * excerpt of the text around the offending character.
 */
#include "firebird/TextCodec.h"

#include "firebird/Error.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <algorithm>

namespace zelta::firebird {

namespace {

// Shortens long text for a message: a window around the character at `position`.
std::string excerpt(std::string_view text, std::size_t position, std::size_t length) {
    constexpr std::size_t context = 30;
    // Text that fits within both 30-byte margins plus the character is quoted whole. For 100
    // bytes, position 50 and length 1, the window is 20 to 81.
    if (text.size() <= 2 * context + length)
        return std::string(text);
    std::size_t begin = position > context ? position - context : 0;
    std::size_t end = std::min(text.size(), position + length + context);
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so both ends move outward until no
    // character is cut in half.
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return (begin > 0 ? "…" : "") + std::string(text.substr(begin, end - begin)) +
           (end < text.size() ? "…" : "");
}

} // namespace

std::string TextCodec::toDatabase(std::string_view utf8) {
    // ASCII is the same bytes in both encodings, so the text needs no decoding.
    if (text::isAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = text::utf8SequenceLength(utf8, at);
        // A length of 0 marks bytes that begin no valid UTF-8 sequence.
        if (length == 0)
            throw TextEncodingError("Text \"" + excerpt(utf8, at, 1) +
                                    "\" cannot be stored: it is not valid UTF-8.");
        const char32_t c = text::utf8CodePoint(utf8, at, length);
        if (c >= 0xE0000 && c <= 0xE007F) { // invisible tags: dropped, as the C library does
            at += length;
            continue;
        }
        const int byte = text::windows1252Byte(c);
        // A negative result means the code page has no byte for this character.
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
    return text::windows1252ToUtf8(cp1252);
}

} // namespace zelta::firebird
