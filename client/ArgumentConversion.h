#pragma once
// Textual arguments (from a command line) converted to the JSON a method's arguments need.

#include "client/MethodCatalogue.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <span>
#include <string>
#include <string_view>

namespace zelta::client {

// Integer: a whole number in 32-bit range; Word: 0 to 65535; Double: a decimal number with a
// point; Boolean: true/false or 1/0; string: the text as it is; variant and object: the JSON
// value when the text is JSON ("12", "null", "[1,2]", "\"12\""), else the text as a string.
// Throws ArgumentError naming the argument and what it needs.
boost::json::value convertArgument(const ArgumentDescription& arg, std::string_view text);

// One text per In and InOut argument, in interface order (Out arguments are skipped). Throws
// ArgumentError when the count differs, showing the method's signature.
boost::json::array convertArguments(const MethodDescription& method,
                                    std::span<const std::string> texts);

// A JSON text when it parses, else the text as a string.
boost::json::value jsonOrString(std::string_view text);

} // namespace zelta::client
