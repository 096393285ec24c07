/*
 * Converts command-line texts into the JSON values a remote method's arguments need, driven by the
 * argument descriptions from the method catalogue. convertArguments pairs each text with one input
 * argument and hands it to convertArgument, which picks a parser by the argument's type. All
 * refusals go through refuse, so every message names the argument, what it needs and the text
 * given.
 */
#include "client/ArgumentConversion.h"

#include "client/DataPacket.h"
#include "client/Errors.h"
#include "client/TextValues.h"

#include <boost/json/parse.hpp>

#include <cstdint>

namespace zelta::client {

namespace json = boost::json;

namespace {

// Builds messages such as: Argument Count needs a Word (...), not "abc". A hint, when given, goes
// in parentheses before the final point.
[[noreturn]] void refuse(const ArgumentDescription& arg, std::string_view needs,
                         std::string_view text, std::string_view hint = {}) {
    std::string message = "Argument " + arg.name + " needs " + std::string(needs) + ", not \"" +
                          std::string(text) + "\"";
    if (!hint.empty())
        message += " (" + std::string(hint) + ")";
    throw ArgumentError(message + ".");
}

json::value wholeNumber(const ArgumentDescription& arg, std::string_view text, std::int64_t min,
                        std::int64_t max, std::string_view needs) {
    std::optional<std::int64_t> n = parseWholeNumber(text);
    // A text that does not parse and one out of range get the same message; e.g. "70000" for a
    // Word parses as a 64-bit number but is refused because it exceeds 65535.
    if (!n || *n < min || *n > max)
        refuse(arg, needs, text);
    return *n;
}

json::value number(const ArgumentDescription& arg, std::string_view text) {
    std::optional<double> d = parseNumber(text);
    // When the text holds a comma, as in "2,5", the message adds a hint to write a point instead.
    if (!d)
        refuse(arg, "a Double (a number such as 2.5)", text,
               text.find(',') != std::string_view::npos ? "write the decimals after a point" : "");
    return *d;
}

json::value boolean(const ArgumentDescription& arg, std::string_view text) {
    std::optional<bool> b = parseBoolean(text);
    if (!b)
        refuse(arg, "a Boolean (true or false)", text);
    return *b;
}

} // namespace

json::value jsonOrString(std::string_view text) {
    boost::system::error_code ec;
    // The error-code overload does not throw, so any text that is not valid JSON falls back to a
    // string: "12" becomes the number 12, "abc" the string "abc".
    json::value v = json::parse(text, ec);
    if (ec)
        return json::string(text);
    return v;
}

json::value convertArgument(const ArgumentDescription& arg, std::string_view text) {
    switch (arg.type) {
    case ArgType::Integer:
        return wholeNumber(arg, text, INT32_MIN, INT32_MAX,
                           "an Integer (a whole number from -2147483648 to 2147483647)");
    case ArgType::Word:
        return wholeNumber(arg, text, 0, 65535, "a Word (a whole number from 0 to 65535)");
    case ArgType::Double:
        return number(arg, text);
    case ArgType::Boolean:
        return boolean(arg, text);
    case ArgType::String:
        return json::string(text);
    case ArgType::Object:
    case ArgType::Variant:
        return jsonOrString(text);
    }
    // Reached only when arg.type holds a value that no case names; the text then goes as a plain
    // string.
    return json::string(text);
}

json::array convertArguments(const MethodDescription& method, std::span<const std::string> texts) {
    std::vector<const ArgumentDescription*> inputs = method.inputs();
    // Only In and InOut arguments count: a method with one In and one Out argument given two texts
    // is refused with "takes 1 argument, 2 given".
    if (inputs.size() != texts.size())
        throw ArgumentError(method.name + " takes " + std::to_string(inputs.size()) +
                            (inputs.size() == 1 ? " argument" : " arguments") + ", " +
                            std::to_string(texts.size()) + " given: " + method.signature());
    json::array params;
    params.reserve(texts.size());
    // The first failing conversion throws, so no partial array is ever returned.
    for (std::size_t i = 0; i < texts.size(); ++i)
        params.push_back(convertArgument(*inputs[i], texts[i]));
    return params;
}

} // namespace zelta::client
