/*
 * Tests the value types: Decimal, an int64 unscaled value with a scale, is printed with exactly
 * its scale's digits after the point and parsed back, including the int64 limits. Date, Time and
 * Timestamp are formatted for the wire, and FieldKind names are checked.
 */
#include "firebird/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace zelta::firebird {
namespace {

// Decimal{550, 2} means 550 × 10^-2, printed as 5.50; trailing zeros are kept to the scale.
TEST(DecimalTest, PrintsExactlyItsScale) {
    const struct {
        Decimal value;
        const char* text;
    } cases[] = {
        {{550, 2}, "5.50"},
        {{-125, 3}, "-0.125"},
        {{3, 0}, "3"},
        {{0, 2}, "0.00"},
        {{-1, 2}, "-0.01"},
        {{5, 4}, "0.0005"},
        {{std::numeric_limits<std::int64_t>::min(), 2}, "-92233720368547758.08"},
        {{std::numeric_limits<std::int64_t>::max(), 18}, "9.223372036854775807"},
    };
    // The min case has a magnitude one past int64 max, and the max case at scale 18 prints a
    // single digit before the point.
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);
}

// Parsing keeps the scale as written: "+7.0" gives {70, 1}, "12." gives {12, 0}, and "-0" gives
// zero.
TEST(DecimalTest, ParsesWhatItPrints) {
    const struct {
        const char* text;
        Decimal value;
    } cases[] = {
        {"5.50", {550, 2}},
        {"-0.125", {-125, 3}},
        {"3", {3, 0}},
        {"+7.0", {70, 1}},
        {".5", {5, 1}},
        {"12.", {12, 0}},
        {"-0", {0, 0}},
        {"9223372036854775807", {std::numeric_limits<std::int64_t>::max(), 0}},
        {"-92233720368547758.08", {std::numeric_limits<std::int64_t>::min(), 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decimal::parse(c.text), c.value) << c.text;
}

// The refusals include a bare sign or point, a comma, a leading space, an exponent, 2^63 (one past
// int64 max), and 19 fractional digits.
TEST(DecimalTest, RefusesWhatIsNoNumber) {
    for (const char* text : {"", "-", ".", "1.2.3", "1,5", " 1", "1e3", "abc",
                             "9223372036854775808", "0.1234567890123456789"})
        EXPECT_THROW(Decimal::parse(text), std::invalid_argument) << text;
}

TEST(DateTimeTest, PrintsAsTheWireExpects) {
    EXPECT_EQ((Date{2024, 3, 1}).toString(), "2024-03-01");
    // The fourth Time field prints as four digits, so 12 becomes .0012 of a second.
    EXPECT_EQ((Time{9, 5, 7, 12}).toString(), "09:05:07.0012");
    EXPECT_EQ((Timestamp{{1999, 12, 31}, {23, 59, 59, 9999}}).toString(),
              "1999-12-31T23:59:59.9999");
}

TEST(FieldKindTest, NamesAsOnTheWire) {
    EXPECT_EQ(toString(FieldKind::String), "string");
    EXPECT_EQ(toString(FieldKind::Decimal), "decimal");
    EXPECT_EQ(toString(FieldKind::Memo), "memo");
    EXPECT_EQ(toString(FieldKind::Blob), "blob");
    EXPECT_EQ(toString(FieldKind::SmallInt), "smallint");
}

} // namespace
} // namespace zelta::firebird
