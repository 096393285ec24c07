/*
 * Parses typed integer text in one pass. It strips leading spaces and a sign, picks hexadecimal or
 * decimal from the prefix, and accumulates digits in a 64-bit value. That value is checked against
 * a range limit after every digit, and the sign is applied last by unsigned negation; hexDigit
 * maps one character for the hexadecimal case.
 */
#include "app/IntegerText.h"

namespace zelta::app {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    bool hex = false;
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        hex = true;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        hex = true;
        text.remove_prefix(2);
    }
    // A bare sign or prefix such as "-", "$" or "0x" leaves nothing here and is rejected.
    if (text.empty())
        return std::nullopt;

    std::uint64_t value = 0;
    // A negative decimal may reach 0x80000000 so that "-2147483648" fits; hexadecimal takes the
    // whole unsigned 32-bit range.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (char c : text) {
        int digit = hex ? hexDigit(c) : ((c >= '0' && c <= '9') ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps value at most limit*16+15, so any number of digits
        // cannot overflow 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

} // namespace zelta::app
