#pragma once
// UTF-8 checks for texts that reach a reply or an error message.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelta::server {

// Offset of the first byte that starts no valid UTF-8 sequence (overlong forms, surrogates
// and code points past U+10FFFF included), or npos.
std::size_t firstInvalidUtf8(std::string_view text);

// The text with each such byte replaced by U+FFFD.
std::string validUtf8(std::string_view text);

std::size_t codePoints(std::string_view validText);

} // namespace zelta::server
