#pragma once
// JSON as people read it: indented, one member per line.

#include <boost/json/value.hpp>

#include <string>

namespace zelta::client {

// Two spaces per level; empty arrays and objects stay on one line; no trailing LF.
std::string prettyJson(const boost::json::value& value);

} // namespace zelta::client
