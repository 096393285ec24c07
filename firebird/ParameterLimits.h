#pragma once
// The limits a statement's parameter sets to the values it takes: a text longer than the
// column it goes to or with characters its code page (Windows-1252) has not, a number outside
// the range its column stores. Checked before anything is
// sent, so that a caller learns which value to fix instead of the database's "string right
// truncation" or "numeric value is out of range".

#include "firebird/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace zelta::firebird {

// "holds at most 50 characters" and "got 300".
struct LimitBreach {
    std::string limit;
    std::string got;
};

// What `value` breaks of `parameter`'s limits; nothing when it fits, or when only the database
// can tell (a text that may or may not read as a number, say). A text may run past its column
// in trailing blanks only, which the database drops.
// `unicode`: the parameter is Unicode text, which holds any character (else only those of
// Windows-1252).
std::optional<LimitBreach> breachedLimit(const ColumnInfo& parameter, bool unicode,
                                         const Value& value);

// Throws ValueOutOfRange for the first value that breaks the limit of its parameter (by
// position; values past the parameters are left to the statement to refuse).
void checkLimits(const std::vector<ColumnInfo>& parameters, const std::vector<bool>& unicode,
                 const std::vector<Value>& values);

} // namespace zelta::firebird
