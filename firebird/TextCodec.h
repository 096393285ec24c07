#pragma once
// Conversion between the program's UTF-8 and the database's single-byte Windows-1252.

#include <string>
#include <string_view>

namespace zelta::firebird {

// A table of the code page's upper half, the same on every system. Holds no state: any
// thread may use any instance.
class TextCodec {
public:
    // UTF-8 -> Windows-1252. Throws TextEncodingError naming the text and the first character
    // that the code page cannot hold (or that is not valid UTF-8).
    std::string toDatabase(std::string_view utf8);

    // Windows-1252 -> UTF-8. Never fails: the five bytes that Windows-1252 leaves undefined
    // (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters of the same number, as
    // Windows itself decodes them; toDatabase() turns those back into the same bytes.
    std::string fromDatabase(std::string_view cp1252);
};

} // namespace zelta::firebird
