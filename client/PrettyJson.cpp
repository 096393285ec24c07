/*
 * Formats a JSON value recursively, writing each non-empty container one element per line,
 * indented two spaces per depth. Scalars and empty containers are handed to
 * boost::json::serialize, so they keep the library's compact spelling, e.g. [] and {}.
 */
#include "client/PrettyJson.h"

#include <boost/json/serialize.hpp>

namespace zelta::client {

namespace json = boost::json;

namespace {

void write(std::string& out, const json::value& v, int depth) {
    auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    if (v.is_object() && !v.get_object().empty()) {
        out += '{';
        bool first = true;
        for (const auto& member : v.get_object()) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            // Serializing the key as a JSON string adds the quotes and escapes it needs.
            out += json::serialize(json::string(member.key()));
            out += ": ";
            write(out, member.value(), depth + 1);
        }
        // The closing bracket goes back to the container's own depth, below its members.
        newline(depth);
        out += '}';
    } else if (v.is_array() && !v.get_array().empty()) {
        out += '[';
        bool first = true;
        for (const json::value& element : v.get_array()) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            write(out, element, depth + 1);
        }
        newline(depth);
        out += ']';
    } else {
        out += json::serialize(v);
    }
}

} // namespace

std::string prettyJson(const json::value& value) {
    std::string out;
    write(out, value, 0);
    return out;
}

} // namespace zelta::client
