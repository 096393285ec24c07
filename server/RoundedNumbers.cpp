#include "server/RoundedNumbers.h"

#include <charconv>
#include <cmath>

namespace zelta::server {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the number the token writes is whole, in exact decimal arithmetic.
bool writesWhole(std::string_view digits, std::size_t fractionDigits, long exponent) {
    std::size_t end = digits.size();
    while (end > 0 && digits[end - 1] == '0')
        --end;
    if (digits.find_first_not_of('0') == std::string_view::npos)
        return true; // zero
    const long trailingZeros = static_cast<long>(digits.size() - end);
    return exponent - static_cast<long>(fractionDigits) + trailingZeros >= 0;
}

} // namespace

std::vector<RoundedNumber> numbersRoundedToWhole(std::string_view line) {
    std::vector<RoundedNumber> found;
    if (line.find_first_of(".eE") == std::string_view::npos)
        return found; // integers only: the common line
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && !digit(c))
            continue;
        const std::size_t start = i;
        if (c == '-')
            ++i;
        std::string digits;
        while (i < line.size() && digit(line[i]))
            digits += line[i++];
        std::size_t fractionDigits = 0;
        bool written = false; // a point or an exponent
        if (i < line.size() && line[i] == '.') {
            written = true;
            ++i;
            while (i < line.size() && digit(line[i])) {
                digits += line[i++];
                ++fractionDigits;
            }
        }
        long exponent = 0;
        if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
            written = true;
            ++i;
            bool negative = false;
            if (i < line.size() && (line[i] == '+' || line[i] == '-'))
                negative = line[i++] == '-';
            while (i < line.size() && digit(line[i])) {
                if (exponent < 1000000) // far past any double either way
                    exponent = exponent * 10 + (line[i] - '0');
                ++i;
            }
            exponent = negative ? -exponent : exponent;
        }
        const std::string_view text = line.substr(start, i - start);
        --i; // the loop steps past the number's last character
        if (!written || digits.empty() || writesWhole(digits, fractionDigits, exponent))
            continue;
        double value = 0; // what an exponent past the smallest double reads as
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range && exponent < 0)
            value = 0;
        else if (ec != std::errc{} || end != text.data() + text.size())
            continue; // not a number JSON takes: the parser says so
        if (std::isfinite(value) && std::trunc(value) == value)
            found.push_back({value, std::string(text)});
    }
    return found;
}

} // namespace zelta::server
