#pragma once
// Database values and their JSON form on the wire: parameter values and the rows of a
// client's changes are read by the kind of their field; values go back as the packets say
// (decimals as exact text, dates and times as text, binary as base64).

#include "firebird/Value.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace zelta::session::providers {

using firebird::FieldKind;

// The kind named on the wire ("string", "integer", ...). Throws std::invalid_argument for an
// unknown name.
FieldKind kindFromName(std::string_view name);

// Reads a JSON value as a value of the given kind; JSON null is SQL null. Throws
// std::invalid_argument naming `what` and the kind when the value does not fit.
firebird::Value valueFromJson(const boost::json::value& json, FieldKind kind,
                              std::string_view what);

// A provider parameter's value, read as valueFromJson reads it; one its kind cannot take is
// refused with -32602 naming the parameter, what it takes and what was sent.
firebird::Value parameterValue(const boost::json::value& json, FieldKind kind,
                               const std::string& name);

// Checks a parameter's value against the kind its query declares, by the same rule: a text
// sent for a number must read as one ("12", " 12 "), an integer parameter takes no fraction.
// Other kinds are left to the database.
void checkDeclaredKind(const firebird::Value& value, FieldKind declared, const std::string& name);

// The JSON form of a value, as parameter lists carry it.
boost::json::value valueToJson(const firebird::Value& value);

// The value as text: empty for null, decimal digits for numbers, the text itself for text.
std::string valueAsText(const firebird::Value& value);

// Equal values: nulls are equal to each other, decimals compare by amount whatever their
// scale.
bool sameValue(const firebird::Value& a, const firebird::Value& b);

// The decimal with exactly `scale` digits after the point, rounded half away from zero when
// digits are dropped. Throws std::out_of_range when it no longer fits.
firebird::Decimal rescaled(const firebird::Decimal& value, int scale);

// "YYYY-MM-DD", "HH:MM:SS[.ffff]", "YYYY-MM-DDTHH:MM:SS[.ffff]"; std::invalid_argument else.
firebird::Date parseDate(std::string_view text);
firebird::Time parseTime(std::string_view text);
firebird::Timestamp parseTimestamp(std::string_view text);

} // namespace zelta::session::providers
