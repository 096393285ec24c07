#pragma once
// Numbers of a request line that write a fraction but read as a whole number: an exponent past
// what a double holds (1e-99999 reads as 0), or more digits than it keeps
// (0.99999999999999999999 reads as 1). The parsed request has lost the difference; an Integer
// or Word argument must not take such a number as the whole number it became.

#include <string>
#include <string_view>
#include <vector>

namespace zelta::server {

struct RoundedNumber {
    double value;     // what it reads as
    std::string text; // as the line wrote it
};

// Each such number of `line` (a JSON text), outside its strings, in order.
std::vector<RoundedNumber> numbersRoundedToWhole(std::string_view line);

} // namespace zelta::server
