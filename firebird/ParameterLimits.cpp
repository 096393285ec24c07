#include "firebird/ParameterLimits.h"

#include "firebird/Error.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#ifndef __SIZEOF_INT128__
#include <boost/multiprecision/cpp_int.hpp>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zelta::firebird {

namespace {

#ifdef __SIZEOF_INT128__
using Wide = __int128;
#else
// A 32-bit target (the 32-bit Windows build) has no 128-bit integer of its own.
using Wide = boost::multiprecision::int128_t;
#endif

// Unicode code points of UTF-8 text: one per byte that does not continue a sequence. Every
// character of the single-byte code page is one byte in the database, so this is the length
// the database sees either way.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::optional<LimitBreach> textBreach(const ColumnInfo& parameter, std::string_view text) {
    const auto width = static_cast<std::size_t>(parameter.width);
    if (characters(withoutTrailingBlanks(text)) <= width)
        return std::nullopt;
    const std::size_t length = characters(text);
    return LimitBreach{"holds at most " + std::to_string(width) +
                           (width == 1 ? " character" : " characters"),
                       "got " + std::to_string(length)};
}

// Every character of the text that the code page cannot hold, each once, in the order met:
// the terminal learns all it must change from one refusal.
std::optional<LimitBreach> codePageBreach(std::string_view text) {
    if (text::isAscii(text))
        return std::nullopt;
    std::vector<char32_t> missing;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = text::utf8SequenceLength(text, at);
        if (length == 0)
            return std::nullopt; // not UTF-8 at all: the text codec says so
        const char32_t c = text::utf8CodePoint(text, at, length);
        at += length;
        const bool tag = c >= 0xE0000 && c <= 0xE007F; // invisible tags, dropped on the way
        if (!tag && text::windows1252Byte(c) < 0 &&
            std::find(missing.begin(), missing.end(), c) == missing.end())
            missing.push_back(c);
    }
    if (missing.empty())
        return std::nullopt;
    std::string got = "got";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        got += i == 0 ? " " : i + 1 == missing.size() ? " and " : ", ";
        char codePoint[16];
        std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(missing[i]));
        got += "\"";
        text::appendUtf8(got, missing[i]);
        got += "\" (" + std::string(codePoint) + ")";
    }
    return LimitBreach{"holds only the characters of Windows-1252, the database's character set",
                       std::move(got)};
}

std::optional<LimitBreach> bytesBreach(const ColumnInfo& parameter, std::size_t size) {
    const auto width = static_cast<std::size_t>(parameter.width);
    if (size <= width)
        return std::nullopt;
    return LimitBreach{"holds at most " + std::to_string(width) + " bytes",
                       "got " + std::to_string(size)};
}

// The exact integers a column stores, unscaled: a NUMERIC(15,3) keeps a 64-bit integer of
// thousandths. The declared precision is not part of what the database checks.
struct Range {
    std::int64_t min, max;
    int scale;
};

std::optional<Range> exactRange(const ColumnInfo& parameter) {
    switch (parameter.kind) {
    case FieldKind::SmallInt:
        return Range{INT16_MIN, INT16_MAX, 0};
    case FieldKind::Integer:
        return Range{INT32_MIN, INT32_MAX, 0};
    case FieldKind::BigInt:
        return Range{INT64_MIN, INT64_MAX, 0};
    case FieldKind::Decimal:
        if (parameter.scale < 0 || parameter.scale > 18)
            return std::nullopt;
        if (parameter.precision <= 4)
            return Range{INT16_MIN, INT16_MAX, parameter.scale};
        if (parameter.precision <= 9)
            return Range{INT32_MIN, INT32_MAX, parameter.scale};
        return Range{INT64_MIN, INT64_MAX, parameter.scale};
    default:
        return std::nullopt;
    }
}

Wide power10(int exponent) {
    Wide p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

template <typename Number> std::string shortest(Number value) {
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    return std::string(text, printed.ptr);
}

std::string rangeText(const Range& r) {
    return "holds numbers from " + Decimal{r.min, r.scale}.toString() + " to " +
           Decimal{r.max, r.scale}.toString();
}

// Decimal digits with an optional sign, blanks around them allowed, as the database reads a
// text into a number; anything else (a point, an exponent, a letter) is left to the database.
std::optional<std::string_view> integerText(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    text = withoutTrailingBlanks(text);
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    return text;
}

// The value, unscaled to the column's scale and rounded as the database rounds, when it can
// be told exactly; nothing for values past every range (those break any limit).
struct Unscaled {
    bool known = false; // false: far outside every range
    Wide value = 0;
};

std::optional<Unscaled> unscaled(const Value& value, int scale) {
    constexpr int maxDigits = 36; // what a Wide holds with room for one more digit
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return Unscaled{true, Wide{*i} * power10(scale)};
    if (const auto* d = std::get_if<double>(&value)) {
        const long double scaled = static_cast<long double>(*d) * std::pow(10.0L, scale);
        if (!std::isfinite(scaled) || std::fabs(scaled) > 1e36L)
            return Unscaled{false, 0};
        return Unscaled{true, static_cast<Wide>(std::roundl(scaled))};
    }
    if (const auto* d = std::get_if<Decimal>(&value)) {
        if (d->scale < 0 || d->scale > 18)
            return std::nullopt;
        if (scale >= d->scale)
            return Unscaled{true, Wide{d->unscaled} * power10(scale - d->scale)};
        const Wide divisor = power10(d->scale - scale);
        Wide quotient = Wide{d->unscaled} / divisor;
        const Wide rest = Wide{d->unscaled} % divisor;
        if (rest * 2 >= divisor)
            ++quotient;
        else if (rest * 2 <= -divisor)
            --quotient;
        return Unscaled{true, quotient};
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        const auto digits = integerText(*s);
        if (!digits)
            return std::nullopt;
        std::string_view rest = *digits;
        const bool negative = rest.front() == '-';
        if (rest.front() == '-' || rest.front() == '+')
            rest.remove_prefix(1);
        while (rest.size() > 1 && rest.front() == '0')
            rest.remove_prefix(1);
        if (static_cast<int>(rest.size()) + scale > maxDigits)
            return Unscaled{false, 0};
        Wide magnitude = 0;
        for (const char c : rest)
            magnitude = magnitude * 10 + (c - '0');
        magnitude *= power10(scale);
        return Unscaled{true, negative ? -magnitude : magnitude};
    }
    return std::nullopt;
}

std::string gotText(const Value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value))
        return shortest(*d);
    if (const auto* d = std::get_if<Decimal>(&value))
        return d->toString();
    if (const auto* s = std::get_if<std::string>(&value))
        return std::string(*integerText(*s));
    return {};
}

std::optional<LimitBreach> numberBreach(const ColumnInfo& parameter, const Value& value) {
    if (parameter.kind == FieldKind::Float) {
        if (!parameter.single)
            return std::nullopt;
        double d = 0;
        if (const auto* v = std::get_if<double>(&value))
            d = *v;
        else
            return std::nullopt; // integers and exact decimals of 18 digits all fit
        constexpr float max = std::numeric_limits<float>::max();
        if (std::fabs(d) <= max)
            return std::nullopt;
        return LimitBreach{"holds numbers from " + shortest(-max) + " to " + shortest(max),
                           "got " + shortest(d)};
    }
    const auto range = exactRange(parameter);
    if (!range)
        return std::nullopt;
    const auto u = unscaled(value, range->scale);
    if (!u)
        return std::nullopt;
    if (u->known && u->value >= range->min && u->value <= range->max)
        return std::nullopt;
    return LimitBreach{rangeText(*range), "got " + gotText(value)};
}

} // namespace

std::optional<LimitBreach> breachedLimit(const ColumnInfo& parameter, bool unicode,
                                         const Value& value) {
    switch (parameter.kind) {
    case FieldKind::String:
        if (const auto* s = std::get_if<std::string>(&value)) {
            if (!unicode)
                if (auto breach = codePageBreach(*s))
                    return breach;
            return textBreach(parameter, *s);
        }
        if (const auto* i = std::get_if<std::int64_t>(&value))
            return textBreach(parameter, std::to_string(*i));
        return std::nullopt;
    case FieldKind::Blob:
        // A binary text column (CHARACTER SET OCTETS) has a width; a blob has none.
        if (parameter.width <= 0)
            return std::nullopt;
        if (const auto* b = std::get_if<Bytes>(&value))
            return bytesBreach(parameter, b->data.size());
        if (const auto* s = std::get_if<std::string>(&value))
            return bytesBreach(parameter, s->size());
        return std::nullopt;
    case FieldKind::Memo:
        if (const auto* s = std::get_if<std::string>(&value); s && !unicode)
            return codePageBreach(*s);
        return std::nullopt;
    default:
        return numberBreach(parameter, value);
    }
}

void checkLimits(const std::vector<ColumnInfo>& parameters, const std::vector<bool>& unicode,
                 const std::vector<Value>& values) {
    for (std::size_t i = 0; i < parameters.size() && i < values.size(); ++i) {
        if (auto breach = breachedLimit(parameters[i], i < unicode.size() && unicode[i], values[i]))
            throw ValueOutOfRange(i, std::move(breach->limit), std::move(breach->got));
    }
}

} // namespace zelta::firebird
