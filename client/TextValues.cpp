/*
 * Parses numbers and truth values that people type. trimmed drops spaces and tabs at both ends,
 * unsigned_ also drops one leading '+', and std::from_chars must consume the whole remaining text
 * or the result is empty.
 */
#include "client/TextValues.h"

#include "client/DataPacket.h"

#include <charconv>
#include <cmath>

namespace zelta::client {

namespace {

std::string_view unsigned_(std::string_view text) {
    std::string_view t = trimmed(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    return t;
}

} // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    std::string_view t = unsigned_(text);
    std::int64_t n = 0;
    // from_chars reports result_out_of_range beyond 64 bits, so "9223372036854775808" gives
    // nothing.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return n;
}

std::optional<double> parseNumber(std::string_view text) {
    std::string_view t = unsigned_(text);
    double d = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // The isfinite test rejects the "inf" and "nan" texts that from_chars accepts, and values that
    // parse as infinite.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> parseBoolean(std::string_view text) {
    std::string_view t = trimmed(text);
    // "1" and "0" must match exactly after trimming, so "01" or "yes" give nothing.
    if (sameName(t, "true") || t == "1")
        return true;
    if (sameName(t, "false") || t == "0")
        return false;
    return std::nullopt;
}

} // namespace zelta::client
