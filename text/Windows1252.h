#pragma once
// Windows-1252, the single-byte code page of the suite's database and of files written on its
// Windows machines, both ways. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the C1 control characters of the same number, as Windows itself decodes
// them, so that every byte survives a round trip.

#include <string>
#include <string_view>

namespace zelta::text {

char32_t windows1252CodePoint(unsigned char byte);

// The byte that stands for `codePoint`, or -1 when the code page has none.
int windows1252Byte(char32_t codePoint);

std::string windows1252ToUtf8(std::string_view bytes);

} // namespace zelta::text
