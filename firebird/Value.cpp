/*
 * Writes Decimal, Date, Time, Timestamp and FieldKind values as text, and parses decimal text into
 * a Decimal. Decimal::parse() builds an unsigned magnitude digit by digit and checks for overflow
 * before each step. It then stores the value as unscaled and scale, so toString() returns the same
 * digits.
 */
#include "firebird/Value.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace zelta::firebird {

std::string Decimal::toString() const {
    // Work on the magnitude as unsigned so that the smallest int64 has a positive counterpart.
    const bool negative = unscaled < 0;
    // Unsigned negation is modular: for the smallest int64 it yields 9223372036854775808, which no
    // int64 can hold.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(unscaled) : static_cast<std::uint64_t>(unscaled);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        // For example, {5, 2} gives "5", which is padded to "005" and then becomes "0.05". {550,
        // 2} gives "5.50".
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    return negative ? "-" + digits : digits;
}

Decimal Decimal::parse(std::string_view text) {
    const auto fail = [&](const char* why) {
        return std::invalid_argument("\"" + std::string(text) +
                                     "\" is not a decimal number: " + why);
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    int digits = 0;
    int scale = 0;
    bool point = false;
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A second point fails the digit test below.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            throw fail("it may hold only digits, one point and a leading sign");
        // Before the next digit is added, magnitude*10+digit must stay at or below the int64
        // maximum, or one more when negative, to allow the smallest int64. For 922337203685477580
        // followed by '8', positive text fails because (…807−8)/10 = …579. Negative text passes
        // because the bound is …580.
        if (magnitude > (limit + (negative ? 1 : 0) - static_cast<unsigned>(c - '0')) / 10)
            throw fail("it has too many digits (at most 18)");
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        ++digits;
        if (point)
            ++scale;
    }
    // Empty text, a sign alone or a point alone has no digits.
    if (digits == 0)
        throw fail("it has no digits");
    if (scale > 18)
        throw fail("it has more than 18 digits after the point");
    Decimal result;
    result.scale = scale;
    // When magnitude is 2^63, the conversion wraps to the smallest int64.
    result.unscaled =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return result;
}

std::string Date::toString() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

std::string Time::toString() const {
    char buffer[32];
    // The fractions are 1/10000 seconds, so they are padded to four digits.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%04d", hours, minutes, seconds, fractions);
    return buffer;
}

std::string Timestamp::toString() const {
    return date.toString() + "T" + time.toString();
}

std::string_view toString(FieldKind kind) {
    switch (kind) {
    case FieldKind::String:
        return "string";
    case FieldKind::SmallInt:
        return "smallint";
    case FieldKind::Integer:
        return "integer";
    case FieldKind::BigInt:
        return "bigint";
    case FieldKind::Decimal:
        return "decimal";
    case FieldKind::Float:
        return "float";
    case FieldKind::Date:
        return "date";
    case FieldKind::Time:
        return "time";
    case FieldKind::Timestamp:
        return "timestamp";
    case FieldKind::Boolean:
        return "boolean";
    case FieldKind::Memo:
        return "memo";
    case FieldKind::Blob:
        return "blob";
    }
    // This is reached only by a value outside the listed enumerators.
    return "string";
}

} // namespace zelta::firebird
