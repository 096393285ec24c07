#pragma once
// Values that travel to and from the database, independent of the Firebird API.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zelta::firebird {

struct Null {
    bool operator==(const Null&) const = default;
};

// Exact decimal: the value is unscaled / 10^scale. "5.50" is {550, 2}.
struct Decimal {
    std::int64_t unscaled = 0;
    int scale = 0;
    std::string toString() const;                // exactly `scale` digits after the point
    static Decimal parse(std::string_view text); // throws std::invalid_argument
    bool operator==(const Decimal&) const = default;
};

struct Date {
    int year = 0, month = 0, day = 0;
    std::string toString() const; // YYYY-MM-DD
    bool operator==(const Date&) const = default;
};

struct Time {
    int hours = 0, minutes = 0, seconds = 0;
    int fractions = 0;            // 1/10000 s, as Firebird keeps them
    std::string toString() const; // HH:MM:SS.ffff
    bool operator==(const Time&) const = default;
};

struct Timestamp {
    Date date;
    Time time;
    std::string toString() const; // YYYY-MM-DDTHH:MM:SS.ffff
    bool operator==(const Timestamp&) const = default;
};

// Binary content (a binary blob). Text, including text blobs, is std::string in UTF-8.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

using Value = std::variant<Null, bool, std::int64_t, double, Decimal, std::string, Bytes, Date,
                           Time, Timestamp>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<Null>(v);
}

// The kind of a column or parameter as the database describes it.
enum class FieldKind {
    String,
    SmallInt,
    Integer,
    BigInt,
    Decimal,
    Float,
    Date,
    Time,
    Timestamp,
    Boolean,
    Memo, // text blob
    Blob, // binary blob
};

std::string_view toString(FieldKind kind); // "string", "integer", ... as on the wire

struct ColumnInfo {
    std::string name;     // the alias the statement gives it (what clients see)
    std::string field;    // the column's own name in its table, empty for expressions
    std::string relation; // the table it comes from, empty for expressions
    FieldKind kind = FieldKind::String;
    int width = 0;     // characters, for String
    int precision = 0; // for Decimal: digits its storage holds (4, 9 or 18; NUMERIC(15,2) is 18)
    int scale = 0;     // digits after the point, for Decimal
    bool nullable = true;
    bool fixed = false;  // fixed-length CHAR column
    bool single = false; // Float: a 4-byte FLOAT, whose range ends near 3.4e38
};

} // namespace zelta::firebird
