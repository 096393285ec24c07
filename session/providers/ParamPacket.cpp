/*
 * Converts parameter lists between their JSON wire form and db::ParamList, in both directions.
 * paramListFromJson walks the array and hands each entry to paramFromJson. That function reads the
 * name, then the type (or infers one from the value), then the direction and width, and converts
 * the value last. Each rejection goes through malformed as an invalid-params error naming
 * ParamReader, what was expected and what arrived. paramListToJson writes the same shape back, and
 * sameParams compares two lists.
 */
#include "session/providers/ParamPacket.h"

#include "protocol/Words.h"
#include "session/InvalidParams.h"
#include "session/providers/ValueCodec.h"

#include "text/Case.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace zelta::session::providers {

namespace json = boost::json;

namespace {

// A list that is not a list of parameters: -32602 naming ParamReader, with the entry (from 1)
// where there is one, what it takes and what was sent.
[[noreturn]] void malformed(const std::string& message, std::string_view takes,
                            std::string_view got, std::optional<std::size_t> index = {}) {
    json::object data{{protocol::data::argument, "ParamReader"},
                      {protocol::data::limit, takes},
                      {protocol::data::got, got}};
    if (index)
        data[protocol::data::position] = *index + 1;
    throw invalidParams(message, std::move(data));
}

// The default branch covers int64, uint64 and double, so any JSON number reads as "a number".
std::string_view kindOf(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "a boolean";
    case json::kind::string:
        return "a string";
    case json::kind::array:
        return "an array";
    case json::kind::object:
        return "an object";
    default:
        return "a number";
    }
}

std::string lower(std::string_view s) {
    return text::asciiLower(s);
}

db::ParamDirection directionFromName(std::string_view name, const std::string& param,
                                     std::size_t index) {
    // Names are matched after ASCII lowercasing, so "InOut", "IN" and "inputOutput" are all
    // accepted.
    const auto n = lower(name);
    if (n == "input" || n == "in") {
        return db::ParamDirection::Input;
    }
    if (n == "output" || n == "out") {
        return db::ParamDirection::Output;
    }
    if (n == "inputoutput" || n == "inout") {
        return db::ParamDirection::InputOutput;
    }
    // malformed never returns, so no value follows it.
    malformed("Parameter '" + param + "': unknown direction \"" + std::string(name) +
                  "\" (use input, output or inputOutput)",
              "a direction: input, output or inputOutput", name, index);
}

std::string_view directionName(db::ParamDirection d) {
    switch (d) {
    case db::ParamDirection::Input:
        return "input";
    case db::ParamDirection::Output:
        return "output";
    case db::ParamDirection::InputOutput:
        return "inputOutput";
    }
    // Reached only for a value outside the three enumerators; such a value is written as "input".
    return "input";
}

// A parameter sent without a type takes the kind its value suggests.
FieldKind kindOfValue(const json::value& v) {
    // Examples: 5 gives Integer, 5.5 gives Float and true gives Boolean. Null, strings, arrays and
    // objects all fall through to String.
    if (v.is_int64() || v.is_uint64()) {
        return FieldKind::Integer;
    }
    if (v.is_double()) {
        return FieldKind::Float;
    }
    if (v.is_bool()) {
        return FieldKind::Boolean;
    }
    return FieldKind::String;
}

db::Param paramFromJson(const json::value& entry, std::size_t index) {
    const std::string where = "ParamReader entry " + std::to_string(index);
    if (!entry.is_object()) {
        malformed(where + " must be an object with \"name\", \"type\" and \"value\"",
                  "an object with \"name\", \"type\" and \"value\"", kindOf(entry), index);
    }
    const auto& obj = entry.get_object();
    const auto* name = obj.if_contains("name");
    if (!name || !name->is_string()) {
        malformed(where + " needs a \"name\" text", "a \"name\" text",
                  name ? kindOf(*name) : "no \"name\"", index);
    }
    db::Param p;
    p.name = std::string(name->get_string());
    const json::value* value = obj.if_contains("value");
    // A missing "value" is treated as JSON null. `none` lives until the function returns, so the
    // pointer stays valid through the parameterValue call.
    const json::value none;
    if (!value) {
        value = &none;
    }
    if (const auto* type = obj.if_contains("type")) {
        if (!type->is_string()) {
            malformed("Parameter '" + p.name + "': \"type\" must be a text", "a type name",
                      kindOf(*type), index);
        }
        try {
            // kindFromName's invalid_argument is rethrown as malformed, with its message kept and
            // the type text reported as what was sent.
            p.type = kindFromName(type->get_string());
        } catch (const std::invalid_argument& e) {
            malformed("Parameter '" + p.name + "': " + e.what(), "a type name", type->get_string(),
                      index);
        }
    } else {
        // The type is inferred only when "type" is absent; an explicit type always wins, whatever
        // the value looks like.
        p.type = kindOfValue(*value);
    }
    if (const auto* direction = obj.if_contains("direction")) {
        if (!direction->is_string()) {
            malformed("Parameter '" + p.name + "': \"direction\" must be a text",
                      "a direction: input, output or inputOutput", kindOf(*direction), index);
        }
        p.direction = directionFromName(direction->get_string(), p.name, index);
    }
    if (const auto* width = obj.if_contains("width")) {
        // Only int64 values from 0 to 32765 pass. A uint64 or a double such as 10.0 is refused,
        // and "got" reports its kind rather than the number.
        if (!width->is_int64() || width->get_int64() < 0 || width->get_int64() > 32765) {
            malformed("Parameter '" + p.name + "': \"width\" must be a whole number of characters",
                      "a width from 0 to 32765", kindOf(*width), index);
        }
        p.width = static_cast<int>(width->get_int64());
    }
    // The value is converted last, once the type is settled, because parameterValue needs that
    // type.
    p.value = parameterValue(*value, p.type, p.name);
    return p;
}

} // namespace

db::ParamList paramListFromJson(const json::value& v) {
    if (v.is_null()) {
        // Null yields an empty list; an empty array also yields one, through the loop below.
        return {};
    }
    if (!v.is_array()) {
        malformed("ParamReader must be null or an array of parameters, each "
                  "{\"name\":...,\"type\":...,\"direction\":\"input\",\"value\":...}",
                  "null or an array of parameters", kindOf(v));
    }
    db::ParamList list;
    const auto& array = v.get_array();
    list.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        list.push_back(paramFromJson(array[i], i));
    }
    return list;
}

json::value paramListToJson(const db::ParamList& params) {
    if (params.empty()) {
        // An empty list becomes null rather than [], matching what paramListFromJson accepts as
        // "no parameters".
        return nullptr;
    }
    json::array out;
    for (const auto& p : params) {
        json::object o;
        o["name"] = p.name;
        o["type"] = firebird::toString(p.type);
        // Width is written only for strings with a positive width, so a width of 0 is omitted.
        if (p.type == FieldKind::String && p.width > 0) {
            o["width"] = p.width;
        }
        o["direction"] = directionName(p.direction);
        o["value"] = valueToJson(p.value);
        out.push_back(std::move(o));
    }
    return out;
}

bool sameParams(const db::ParamList& a, const db::ParamList& b) {
    // The four-iterator std::equal treats lists of different lengths as unequal. The index() check
    // short-circuits, so sameValue only ever sees two values holding the same alternative. Width
    // is not compared.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.name == y.name && x.type == y.type && x.direction == y.direction &&
               x.value.index() == y.value.index() && sameValue(x.value, y.value);
    });
}

} // namespace zelta::session::providers
