#pragma once
// Converts the operator's typed text to a 32-bit integer the way the suite's programs always
// have: leading spaces, an optional sign, then decimal digits or up to eight hexadecimal
// digits after "$", "x", "X", "0x" or "0X", and nothing after.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelta::app {

// Empty when the text is not such an integer (or a decimal value leaves the signed 32-bit
// range). Hexadecimal values take all 32 bits: "$FFFFFFFF" is -1.
std::optional<std::int32_t> parseInteger(std::string_view text);

} // namespace zelta::app
