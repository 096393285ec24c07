#pragma once
// Numbers and truth values typed by people: blanks around them and a leading '+' allowed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelta::client {

std::string_view trimmed(std::string_view text);
// A whole number in 64-bit range; nothing for anything else ("1.0", "12abc", "").
std::optional<std::int64_t> parseWholeNumber(std::string_view text);
// A finite number with a decimal point or exponent ("2.5", "-3", "1e3"); no comma decimals.
std::optional<double> parseNumber(std::string_view text);
// true/false in any case, or 1/0.
std::optional<bool> parseBoolean(std::string_view text);

} // namespace zelta::client
