/*
 * Prepares and makes calls to the AS_GetParams and AS_GetRecords methods. parseAssignment splits
 * each NAME=VALUE text, and buildParameterList merges the assignments into the declared parameter
 * list, converting each value by the parameter's type text. getParams and getRecords send the
 * requests and take the result and out values from the reply object. A member missing from the
 * reply reads as null. Conversion failures throw ArgumentError naming the parameter.
 */
#include "client/ProviderCalls.h"

#include "client/DataPacket.h"
#include "client/Errors.h"
#include "client/RpcConnection.h"
#include "client/TextValues.h"

#include <cstdint>

namespace zelta::client {

namespace json = boost::json;

namespace {

[[noreturn]] void refuse(std::string_view name, std::string_view needs, std::string_view text) {
    throw ArgumentError("Parameter " + std::string(name) + " needs " + std::string(needs) +
                        ", not \"" + std::string(text) + "\".");
}

json::value wholeNumber(std::string_view name, std::string_view text, std::int64_t min,
                        std::int64_t max, std::string_view needs) {
    std::optional<std::int64_t> n = parseWholeNumber(text);
    // A text that does not parse and one out of range get the same message; "40000" for a smallint
    // parses but exceeds 32767.
    if (!n || *n < min || *n > max)
        refuse(name, needs, text);
    return *n;
}

// Allows one optional sign, digits and at most one point, and needs a digit: "5.50", "-.5" and
// "5." pass; "", ".", "1e3" and "1,5" fail.
bool isDecimal(std::string_view t) {
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    bool digits = false, point = false;
    for (char c : t) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

json::value parameterValue(std::string_view name, std::string_view type, std::string_view text) {
    if (type == "smallint")
        return wholeNumber(name, text, INT16_MIN, INT16_MAX, "a whole number from -32768 to 32767");
    if (type == "integer")
        return wholeNumber(name, text, INT32_MIN, INT32_MAX,
                           "a whole number from -2147483648 to 2147483647");
    if (type == "bigint")
        return wholeNumber(name, text, INT64_MIN, INT64_MAX, "a whole number");
    if (type == "float") {
        // Uses the same number parser as a Double argument.
        std::optional<double> d = parseNumber(text);
        if (!d)
            refuse(name, "a number such as 2.5", text);
        return *d;
    }
    if (type == "decimal") {
        std::string_view t = trimmed(text);
        if (!isDecimal(t))
            refuse(name, "a decimal number such as 5.50", text);
        // Sent as a JSON string of the trimmed text, so the digits keep exactly the form written:
        // " 5.50 " becomes "5.50".
        return json::string(t);
    }
    if (type == "boolean") {
        std::optional<bool> b = parseBoolean(text);
        if (!b)
            refuse(name, "true or false", text);
        return *b;
    }
    // Any other type text, "string" included, sends the text unchanged and untrimmed.
    return json::string(text);
}

// A member of a reply object (the result and the out arguments); null when absent.
const json::value& member(const json::value& reply, std::string_view name) {
    // A static null lets the returned reference stay valid after the function returns.
    static const json::value null;
    if (const json::object* o = reply.if_object())
        if (const json::value* v = o->if_contains(name))
            return *v;
    return null;
}

} // namespace

ParamAssignment parseAssignment(std::string_view text) {
    std::size_t eq = text.find('=');
    // An '=' at position 0 means an empty name. Only the first '=' splits, so "A=b=c" gives name A
    // and value "b=c", and "A=" gives an empty value.
    if (eq == std::string_view::npos || eq == 0)
        throw ArgumentError("A parameter is given as NAME=VALUE, not \"" + std::string(text) +
                            "\".");
    return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

json::value buildParameterList(const json::value& declared,
                               std::span<const ParamAssignment> assignments) {
    json::array list;
    // Declared entries that are not objects are dropped; a declared value that is not an array
    // starts an empty list.
    if (const json::array* d = declared.if_array())
        for (const json::value& p : *d)
            if (p.is_object())
                list.push_back(p);

    for (const ParamAssignment& a : assignments) {
        json::object* target = nullptr;
        for (json::value& p : list) {
            // Every entry is an object here, since only objects are pushed. Names compare without
            // regard to case, and with duplicates the last matching entry is assigned.
            const json::value* name = p.get_object().if_contains("name");
            if (name && name->is_string() && sameName(name->get_string(), a.name))
                target = &p.get_object();
        }
        // A name not declared is appended as an input parameter of type string.
        if (!target) {
            json::object p;
            p["name"] = a.name;
            p["type"] = "string";
            p["direction"] = "input";
            list.push_back(std::move(p));
            // The pointer is taken after push_back, because the push may move the list's storage.
            target = &list.back().get_object();
        }
        // A parameter without a string "type" is converted as a string.
        const json::value* type = target->if_contains("type");
        std::string_view typeText = type && type->is_string() ? std::string_view(type->get_string())
                                                              : std::string_view("string");
        (*target)["value"] = parameterValue(a.name, typeText, a.value);
    }
    return list;
}

json::value getParams(RpcConnection& connection, std::string_view provider,
                      const json::value& ownerData) {
    json::value reply = connection.call("TServerMethods1.AS_GetParams",
                                        json::array{json::string(provider), ownerData});
    // A reply object with a "result" member yields that member; any other reply is returned whole.
    if (reply.is_object() && reply.get_object().contains("result"))
        return member(reply, "result");
    return reply;
}

Records getRecords(RpcConnection& connection, const RecordsRequest& request) {
    // Positional arguments in this order; the fourth is always sent as an empty string.
    json::array params{json::string(request.provider),
                       request.count,
                       request.options,
                       "",
                       request.params,
                       request.ownerData};
    json::value reply = connection.call("TServerMethods1.AS_GetRecords", std::move(params));
    Records records;
    records.packet = member(reply, "result");
    const json::value& recsOut = member(reply, "RecsOut");
    // RecsOut counts only as a JSON integer; anything else, or its absence, gives 0.
    records.recsOut = recsOut.is_int64() ? recsOut.get_int64() : 0;
    // Missing members, like a missing result, read as null.
    records.params = member(reply, "ParamReader");
    records.ownerData = member(reply, "OwnerDataStream");
    return records;
}

} // namespace zelta::client
