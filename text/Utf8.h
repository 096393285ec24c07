#pragma once
// UTF-8 as every layer checks it: well-formed means no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF and no sequence cut short.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelta::text {

// The length of the well-formed sequence that starts at `pos`, or 0 when none does.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);

bool isValidUtf8(std::string_view text);

// Only bytes below 0x80: the same text in UTF-8 and in every single-byte code page used here.
bool isAscii(std::string_view text);

// The code point of the well-formed sequence of `length` bytes at `pos`.
char32_t utf8CodePoint(std::string_view text, std::size_t pos, std::size_t length);

// Offset of the first byte that starts no well-formed sequence, or npos.
std::size_t firstInvalidUtf8(std::string_view text);

// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// Code points of well-formed text.
std::size_t codePoints(std::string_view validText);

// Appends `codePoint` (at most U+10FFFF, not a surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace zelta::text
