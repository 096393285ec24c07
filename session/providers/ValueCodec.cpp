/*
 * Converts between wire JSON and database values. valueFromJson dispatches on the field kind, with
 * small parsers for integers, dates, times and timestamps. It rewraps any std::invalid_argument so
 * that the message starts with the caller's `what` and the kind. parameterValue turns that failure
 * into an invalid-params refusal, and checkDeclaredKind reuses it by passing a value through
 * valueToJson first. valueToJson and valueAsText go the other way, while sameValue and rescaled
 * compare and resize decimals in a 128-bit integer, so scaling does not overflow before the range
 * check.
 */
#include "session/providers/ValueCodec.h"

#include "protocol/Words.h"
#include "session/InvalidParams.h"
#include "session/providers/JsonAppend.h"

#include <boost/json/string.hpp>
#ifndef __SIZEOF_INT128__
#include <boost/multiprecision/cpp_int.hpp>
#endif

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace zelta::session::providers {

namespace json = boost::json;
using firebird::Bytes;
using firebird::Date;
using firebird::Decimal;
using firebird::Null;
using firebird::Time;
using firebird::Timestamp;
using firebird::Value;

// Matches the name against each kind's wire name in turn; case and spelling must match exactly.
FieldKind kindFromName(std::string_view name) {
    for (FieldKind kind :
         {FieldKind::String, FieldKind::SmallInt, FieldKind::Integer, FieldKind::BigInt,
          FieldKind::Decimal, FieldKind::Float, FieldKind::Date, FieldKind::Time,
          FieldKind::Timestamp, FieldKind::Boolean, FieldKind::Memo, FieldKind::Blob}) {
        if (firebird::toString(kind) == name) {
            return kind;
        }
    }
    throw std::invalid_argument("unknown type \"" + std::string(name) +
                                "\" (use string, smallint, integer, bigint, decimal, float, "
                                "date, time, timestamp, boolean, memo or blob)");
}

namespace {

int readNumber(std::string_view text, std::size_t pos, std::size_t digits) {
    // The length is checked before any digit is read, so a short text is refused instead of read
    // past its end.
    if (pos + digits > text.size()) {
        throw std::invalid_argument("too short");
    }
    int n = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            throw std::invalid_argument("digit expected");
        }
        // Callers read at most four digits, so n cannot overflow an int.
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

void expect(std::string_view text, std::size_t pos, char c) {
    if (pos >= text.size() || text[pos] != c) {
        throw std::invalid_argument("separator expected");
    }
}

std::string describe(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        return "a number";
    case json::kind::string:
        // The text is quoted whole in the refusal, however long.
        return "the text \"" + std::string(v.get_string()) + "\"";
    case json::kind::array:
        return "an array";
    case json::kind::object:
        return "an object";
    }
    return "a value";
}

[[noreturn]] void mismatch(std::string_view what, FieldKind kind, const json::value& v,
                           std::string_view needs) {
    throw std::invalid_argument(std::string(what) + " is of type " +
                                std::string(firebird::toString(kind)) + " and needs " +
                                std::string(needs) + ", not " + describe(v));
}

// Integers keep their exact digits; uint64 covers values above INT64_MAX, and a double is written
// in its shortest exact form.
std::string numberText(const json::value& v) {
    if (v.is_int64()) {
        return std::to_string(v.get_int64());
    }
    if (v.is_uint64()) {
        return std::to_string(v.get_uint64());
    }
    std::string out;
    appendJsonDouble(out, v.get_double());
    return out;
}

// A number's text as the database reads it: blanks around it do not count.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::int64_t integerFrom(const json::value& v, std::string_view what, FieldKind kind) {
    if (v.is_int64()) {
        return v.get_int64();
    }
    // A uint64 above INT64_MAX falls through to the refusal.
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(v.get_uint64());
    }
    if (v.is_double()) {
        const double d = v.get_double();
        // Only whole doubles are taken: 12.0 gives 12, 12.5 is refused; the bound keeps the cast
        // inside the int64 range.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    if (v.is_string()) {
        std::string_view s = trimmed(v.get_string());
        // from_chars takes no '+', so it is dropped first: " +12 " gives 12, while "12abc" (not
        // consumed to its end) and "" are refused.
        if (s.starts_with('+'))
            s.remove_prefix(1);
        std::int64_t n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        if (r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty()) {
            return n;
        }
    }
    // mismatch never returns, so the function needs no return after it.
    mismatch(what, kind, v, "an integral number");
}

} // namespace

Date parseDate(std::string_view text) {
    // Year at 0-3, month at 5-6, day at 8-9; only the digits and the two dashes are checked here.
    if (text.size() != 10) {
        throw std::invalid_argument("a date is written YYYY-MM-DD");
    }
    try {
        Date d{readNumber(text, 0, 4), readNumber(text, 5, 2), readNumber(text, 8, 2)};
        expect(text, 4, '-');
        expect(text, 7, '-');
        return d;
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("a date is written YYYY-MM-DD");
    }
}

Time parseTime(std::string_view text) {
    try {
        // Hours, minutes and seconds are read as digits only; whatever follows them must be a dot
        // and one to four digits.
        Time t{readNumber(text, 0, 2), readNumber(text, 3, 2), readNumber(text, 6, 2), 0};
        expect(text, 2, ':');
        expect(text, 5, ':');
        if (text.size() > 8) {
            expect(text, 8, '.');
            const std::size_t digits = text.size() - 9;
            // A trailing dot alone leaves 0 digits and is refused, as are five or more digits.
            if (digits < 1 || digits > 4) {
                throw std::invalid_argument("fractions");
            }
            t.fractions = readNumber(text, 9, digits);
            // The fraction is scaled to ten-thousandths: ".5" gives 5000, ".1234" gives 1234.
            for (std::size_t i = digits; i < 4; ++i) {
                t.fractions *= 10;
            }
        }
        return t;
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("a time is written HH:MM:SS or HH:MM:SS.ffff");
    }
}

Timestamp parseTimestamp(std::string_view text) {
    // Either 'T' or a space may separate the parts; index 10 is read only after the length check.
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ')) {
        throw std::invalid_argument("a timestamp is written YYYY-MM-DDTHH:MM:SS.ffff");
    }
    return Timestamp{parseDate(text.substr(0, 10)), parseTime(text.substr(11))};
}

Value valueFromJson(const json::value& v, FieldKind kind, std::string_view what) {
    // Null is taken before the kind is looked at, so it fits every kind.
    if (v.is_null()) {
        return Null{};
    }
    try {
        switch (kind) {
        case FieldKind::String:
        case FieldKind::Memo:
            if (v.is_string()) {
                return std::string(v.get_string());
            }
            // A number sent for text becomes its digits: 12 gives "12".
            if (v.is_number()) {
                return numberText(v);
            }
            // mismatch never returns, so no case falls into the next one.
            mismatch(what, kind, v, "a text");
        case FieldKind::SmallInt:
        case FieldKind::Integer:
        case FieldKind::BigInt:
            return integerFrom(v, what, kind);
        case FieldKind::Decimal:
            if (v.is_string()) {
                // Text is trimmed of spaces before parsing; numbers go through numberText, so 1.5
                // is parsed as "1.5".
                return Decimal::parse(trimmed(v.get_string()));
            }
            if (v.is_number()) {
                return Decimal::parse(numberText(v));
            }
            mismatch(what, kind, v, "a number or its exact text");
        case FieldKind::Float:
            if (v.is_number()) {
                // Integers are converted to double here too.
                return v.to_number<double>();
            }
            if (v.is_string()) {
                const std::string_view s = trimmed(v.get_string());
                double d = 0;
                const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
                // The whole trimmed text must be consumed: " 2.5 " gives 2.5, "2.5x" is refused.
                if (r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty()) {
                    return d;
                }
            }
            mismatch(what, kind, v, "a number");
        case FieldKind::Boolean:
            if (v.is_bool()) {
                return v.get_bool();
            }
            mismatch(what, kind, v, "true or false");
        case FieldKind::Date:
            if (v.is_string()) {
                return parseDate(v.get_string());
            }
            mismatch(what, kind, v, "a date text YYYY-MM-DD");
        case FieldKind::Time:
            if (v.is_string()) {
                return parseTime(v.get_string());
            }
            mismatch(what, kind, v, "a time text HH:MM:SS.ffff");
        case FieldKind::Timestamp:
            if (v.is_string()) {
                return parseTimestamp(v.get_string());
            }
            mismatch(what, kind, v, "a timestamp text YYYY-MM-DDTHH:MM:SS.ffff");
        case FieldKind::Blob:
            if (v.is_string()) {
                return Bytes{decodeBase64(v.get_string())};
            }
            mismatch(what, kind, v, "base64 text");
        }
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        // Messages from mismatch already begin with `what` and are rethrown unchanged; others,
        // such as a date's format message, get the prefix, giving "Parameter 'X' is of type date:
        // a date is written YYYY-MM-DD".
        if (message.rfind(std::string(what), 0) == 0) {
            throw;
        }
        throw std::invalid_argument(std::string(what) + " is of type " +
                                    std::string(firebird::toString(kind)) + ": " + message);
    }
    // Reached only for a kind outside the switch's cases.
    throw std::invalid_argument(std::string(what) + ": unknown type");
}

namespace {

// What a kind takes, in the words of a refusal's "limit".
std::string_view takes(FieldKind kind) {
    // Text kinds break out and share the default "a text".
    switch (kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::BigInt:
        return "an integral number, or its text";
    case FieldKind::Decimal:
    case FieldKind::Float:
        return "a number, or its text";
    case FieldKind::Boolean:
        return "true or false";
    case FieldKind::Date:
        return "a date text YYYY-MM-DD";
    case FieldKind::Time:
        return "a time text HH:MM:SS.ffff";
    case FieldKind::Timestamp:
        return "a timestamp text YYYY-MM-DDTHH:MM:SS.ffff";
    case FieldKind::Blob:
        return "base64 text";
    case FieldKind::String:
    case FieldKind::Memo:
        break;
    }
    return "a text";
}

// What was sent, as the refusals of method arguments say it: numbers and literals as written,
// a text as itself when short, else by its kind.
json::value sent(const json::value& v) {
    // Texts up to 40 characters are echoed as sent; longer ones are named by kind only; numbers,
    // booleans and null go back unchanged.
    if (v.is_string())
        return v.get_string().size() <= 40 ? v : json::value("a string");
    if (v.is_array())
        return "an array";
    if (v.is_object())
        return "an object";
    return v;
}

bool isNumberKind(FieldKind kind) {
    return kind == FieldKind::SmallInt || kind == FieldKind::Integer || kind == FieldKind::BigInt ||
           kind == FieldKind::Decimal || kind == FieldKind::Float;
}

} // namespace

Value parameterValue(const json::value& v, FieldKind kind, const std::string& name) {
    try {
        // The `what` prefix becomes the start of the refusal's message.
        return valueFromJson(v, kind, "Parameter '" + name + "'");
    } catch (const std::invalid_argument& e) {
        throw invalidParams(e.what(), json::object{{protocol::data::argument, name},
                                                   {protocol::data::limit, takes(kind)},
                                                   {protocol::data::got, sent(v)}});
    }
}

void checkDeclaredKind(const Value& value, FieldKind declared, const std::string& name) {
    // Only number kinds are checked, and null passes any kind.
    if (!isNumberKind(declared) || std::holds_alternative<Null>(value))
        return;
    (void)parameterValue(valueToJson(value), declared, name);
}

json::value valueToJson(const Value& value) {
    struct Visitor {
        json::value operator()(const Null&) const { return nullptr; }
        json::value operator()(bool b) const { return b; }
        json::value operator()(std::int64_t n) const { return n; }
        json::value operator()(double d) const {
            // Non-finite doubles have no JSON number form and go out as null.
            if (!std::isfinite(d)) {
                return nullptr;
            }
            return d;
        }
        json::value operator()(const Decimal& d) const { return json::string(d.toString()); }
        json::value operator()(const std::string& s) const { return json::string(s); }
        json::value operator()(const Bytes& b) const {
            std::string text;
            appendBase64(text, b.data);
            return json::string(text);
        }
        json::value operator()(const Date& d) const { return json::string(d.toString()); }
        json::value operator()(const Time& t) const { return json::string(t.toString()); }
        json::value operator()(const Timestamp& t) const { return json::string(t.toString()); }
    };
    return std::visit(Visitor{}, value);
}

std::string valueAsText(const Value& value) {
    struct Visitor {
        std::string operator()(const Null&) const { return {}; }
        // Booleans are capitalized here, unlike their JSON form.
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const {
            std::string out;
            appendJsonDouble(out, d);
            // A "null" rendering of the double becomes empty text, as a SQL null does.
            return out == "null" ? std::string{} : out;
        }
        std::string operator()(const Decimal& d) const { return d.toString(); }
        std::string operator()(const std::string& s) const { return s; }
        // Binary data is returned as its raw bytes, not as base64 as in valueToJson.
        std::string operator()(const Bytes& b) const { return b.data; }
        std::string operator()(const Date& d) const { return d.toString(); }
        std::string operator()(const Time& t) const { return t.toString(); }
        std::string operator()(const Timestamp& t) const { return t.toString(); }
    };
    return std::visit(Visitor{}, value);
}

namespace {
#ifdef __SIZEOF_INT128__
using Wide = __int128;
#else
// A 32-bit target (the 32-bit Windows build) has no 128-bit integer of its own.
using Wide = boost::multiprecision::int128_t;
#endif

// Gives 1 for n of 0 or below.
Wide powerOfTen(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}
} // namespace

bool sameValue(const Value& a, const Value& b) {
    const auto* da = std::get_if<Decimal>(&a);
    const auto* db = std::get_if<Decimal>(&b);
    if (da && db) {
        // Example: 1.5 (15, scale 1) against 1.50 (150, scale 2): at scale 2, 15 × 10 = 150 equals
        // 150 × 1, so they are the same value.
        const int scale = std::max(da->scale, db->scale);
        return da->unscaled * powerOfTen(scale - da->scale) ==
               db->unscaled * powerOfTen(scale - db->scale);
    }
    // Every other pair, including a decimal against another variant, compares with ==.
    return a == b;
}

Decimal rescaled(const Decimal& value, int scale) {
    if (value.scale == scale) {
        return value;
    }
    // The value is widened before scaling, so the multiplication cannot overflow before the range
    // check below.
    Wide n = value.unscaled;
    if (scale > value.scale) {
        n *= powerOfTen(scale - value.scale);
    } else {
        const Wide divisor = powerOfTen(value.scale - scale);
        const Wide half = divisor / 2;
        // Half away from zero: 1.25 to one digit gives (125 + 5) / 10 = 13, or 1.3; -1.25 gives
        // (-125 - 5) / 10 = -13, since division truncates toward zero.
        n = n >= 0 ? (n + half) / divisor : (n - half) / divisor;
    }
    // Growing the scale can push the amount out of int64 range; rounding alone cannot.
    if (n > INT64_MAX || n < INT64_MIN) {
        throw std::out_of_range("decimal " + value.toString() + " does not fit with " +
                                std::to_string(scale) + " digits after the point");
    }
    return Decimal{static_cast<std::int64_t>(n), scale};
}

} // namespace zelta::session::providers
