#pragma once
// Types that describe the suite's database as this server relies on it: the fields a data set
// declares, and the parameters of its statements.

#include "firebird/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace zelta::db {

using firebird::FieldKind;

// A field that a data set declares: it delivers exactly its declared fields, in order.
struct FieldDecl {
    std::string name;
    FieldKind kind = FieldKind::String;
    int width = 0;     // largest width declared for String (the column's own if shorter)
    int precision = 0; // Decimal: always 18
    int scale = 0;     // Decimal
    bool required = false;
    bool fixed = false; // fixed-length char
};

enum class ParamDirection { Input, Output, InputOutput };

// A statement parameter as a data set holds it. A Null value means "no value": the database
// receives SQL null.
struct Param {
    std::string name;
    FieldKind type = FieldKind::String;
    int width = 0;
    ParamDirection direction = ParamDirection::Input;
    firebird::Value value = firebird::Null{};
    bool operator==(const Param&) const = default;
};

using ParamList = std::vector<Param>;

// A statement's lines joined, each followed by CR LF, as the database receives them: the suite
// wrote its statements so, and the text a terminal or a trace sees is the same.
std::string statementText(const std::vector<std::string>& lines);

} // namespace zelta::db
