#pragma once
// Unicode text as code points, for the text methods that terminals use to test the link.

#include <string>
#include <string_view>

namespace zelta::session {

// `utf8` with its code points in reverse order, so a character outside the Basic Multilingual
// Plane stays whole. Throws std::invalid_argument when `utf8` is not valid UTF-8.
std::string reverseCodePoints(std::string_view utf8);

} // namespace zelta::session
