/*
 * Produces log messages with argument values hidden. collectTexts walks the arguments recursively,
 * gathering every string and every number's written form that has at least three characters;
 * masked then replaces each occurrence of those texts in the message with the mask. Booleans and
 * nulls are never gathered.
 */
#include "server/ArgumentMask.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace zelta::server {

namespace json = boost::json;

namespace {

// Texts shorter than this stay visible: "12" is never masked, "123" is.
constexpr std::size_t shortest = 3;
constexpr std::string_view mask = "***";

using Texts = std::vector<std::string>;

// A number as messages write it: digits, and the shortest form that reads back for a double.
std::string shortestForm(const json::value& v) {
    // Integers print as plain digits; a double takes to_chars' shortest form that reads back to
    // the same value, e.g. 2.5 gives "2.5".
    if (v.is_int64())
        return std::to_string(v.get_int64());
    if (v.is_uint64())
        return std::to_string(v.get_uint64());
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.get_double()).ptr;
    return std::string(buffer, end);
}

void collectTexts(const json::value& v, Texts& texts) {
    switch (v.kind()) {
    case json::kind::string:
        if (v.get_string().size() >= shortest)
            texts.emplace_back(v.get_string());
        break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        if (std::string number = shortestForm(v); number.size() >= shortest)
            texts.push_back(std::move(number));
        break;
    case json::kind::array:
        for (const json::value& item : v.get_array())
            collectTexts(item, texts);
        break;
    case json::kind::object:
        for (const json::key_value_pair& member : v.get_object())
            collectTexts(member.value(), texts);
        break;
    default:
        break;
    }
}

// Example: message "code 12345 and 123" with texts "123" and "12345". Sorted, "12345" goes first
// and gives "code *** and 123", then "123" gives "code *** and ***". The other order would leave
// "***45".
std::string masked(std::string_view message, Texts texts) {
    // The longest first, so that a text holding a shorter one is masked whole.
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string result(message);
    for (const std::string& text : texts) {
        // Each later search starts past the mask just inserted, so a replacement is never scanned
        // again within the same text.
        for (std::size_t at = result.find(text); at != std::string::npos;
             at = result.find(text, at + mask.size()))
            result.replace(at, text.size(), mask);
    }
    return result;
}

} // namespace

// Gathers from each checked argument in turn, then masks once, so the longest-first ordering
// covers texts across all arguments.
std::string maskArgumentTexts(std::string_view message, const Arguments& args) {
    Texts texts;
    for (const json::value& arg : args)
        collectTexts(arg, texts);
    return masked(message, std::move(texts));
}

std::string maskArgumentTexts(std::string_view message, const json::value& params) {
    Texts texts;
    collectTexts(params, texts);
    return masked(message, std::move(texts));
}

} // namespace zelta::server
