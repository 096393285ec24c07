#pragma once
// Windows-1252, the single-byte code page of the suite's database and of files written on its
// Windows machines, decoded to Unicode. The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters of the same number, as Windows
// itself decodes them, so that every byte survives a round trip.

#include <string>
#include <string_view>

namespace zelta::text {

bool isUndefinedInWindows1252(unsigned char byte);

char32_t windows1252CodePoint(unsigned char byte);

std::string windows1252ToUtf8(std::string_view bytes);

} // namespace zelta::text
