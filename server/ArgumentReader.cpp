/*
 * Turns a request's "params" into a method's arguments, by position for an array or by name for an
 * object, checking each sent value against its declared type. The result has one slot per declared
 * argument, in declaration order, and Out slots are left as constructed. Any rejection throws a
 * RemoteError with the invalid-params code, a message opening with the shared prefix, and a data
 * object naming the argument and what it takes.
 */
#include "server/ArgumentReader.h"

#include "protocol/Words.h"
#include "server/Catalogue.h"
#include "text/Case.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace zelta::server {

namespace json = boost::json;

namespace {

// `data`: what a program needs to react (the argument, what it takes, what was sent).
[[noreturn]] void fail(const std::string& message, json::value data = nullptr) {
    // The only way out for a rejection; being noreturn lets readArguments end on it without a
    // return.
    throw RemoteError(protocol::code::invalidParams,
                      std::string(protocol::invalidParamsPrefix) + message, std::move(data));
}

// In and InOut values come from the request; Out values only go back in the reply.
bool isSent(const ArgSpec& a) {
    return a.direction != ArgDirection::Out;
}

// The same text goes into the message and into data's limit, so a program and a person read the
// same bound.
std::string_view needs(ArgType type) {
    switch (type) {
    case ArgType::Integer:
        return "an Integer (integral number from -2147483648 to 2147483647)";
    case ArgType::Word:
        return "a Word (integral number from 0 to 65535)";
    case ArgType::Double:
        return "a Double (number)";
    case ArgType::String:
        return "a string";
    case ArgType::Boolean:
        return "a Boolean (true or false)";
    case ArgType::Object:
    case ArgType::Variant:
        break;
    }
    return "any value";
}

// What was sent instead, short enough for a message: numbers and literals as written, texts
// and structures by kind only.
std::string describe(const json::value& v) {
    // Numbers, booleans and null serialize as written (3.5 gives "3.5", true gives "true");
    // strings and structures name only their kind, so their contents stay out of the message.
    switch (v.kind()) {
    case json::kind::string:
        return "a string";
    case json::kind::array:
        return "an array";
    case json::kind::object:
        return "an object";
    default:
        return json::serialize(v);
    }
}

// An integral value in [lo, hi], whichever way JSON wrote it (3, 3.0, 3e0).
std::optional<std::int64_t> integral(const json::value& v, std::int64_t lo, std::int64_t hi) {
    std::int64_t n;
    if (v.is_int64()) {
        n = v.get_int64();
    } else if (v.is_uint64()) {
        // Checked before the cast: a uint64 above hi would otherwise wrap to a negative int64 and
        // pass the final check.
        if (v.get_uint64() > static_cast<std::uint64_t>(hi))
            return std::nullopt;
        n = static_cast<std::int64_t>(v.get_uint64());
    } else if (v.is_double()) {
        const double d = v.get_double();
        // Example for Integer: 3.0 passes as 3, 3.5 fails on trunc, 3e10 fails the bound, and NaN
        // or infinity fail isfinite.
        if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(lo) ||
            d > static_cast<double>(hi))
            return std::nullopt;
        n = static_cast<std::int64_t>(d);
    } else {
        return std::nullopt;
    }
    // Catches an int64 outside the range, e.g. -1 for a Word.
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

// Moves `v` out only when it passes, so that a failing value stays in the request (the log
// masks it in the error's message).
// The number as the line wrote it, when it wrote a fraction that reads as whole.
const RoundedNumber* roundedFrom(const json::value& v, const std::vector<RoundedNumber>& rounded) {
    // Only a double can be such a number, since a written fraction never parses as an integer.
    if (!v.is_double())
        return nullptr;
    for (const RoundedNumber& r : rounded)
        if (r.value == v.get_double())
            return &r;
    return nullptr;
}

json::value checked(const ArgSpec& arg, json::value& v, const std::vector<RoundedNumber>& rounded) {
    // A rounded number is refused here, because integral would otherwise accept its whole double
    // value.
    if (arg.type == ArgType::Integer || arg.type == ArgType::Word) {
        if (const RoundedNumber* r = roundedFrom(v, rounded))
            fail("argument " + arg.name + " needs " + std::string(needs(arg.type)) + ", got " +
                     r->text + ", which is not whole",
                 json::object{{protocol::data::argument, arg.name},
                              {protocol::data::limit, needs(arg.type)},
                              {protocol::data::got, r->text}});
    }
    std::optional<json::value> ok;
    switch (arg.type) {
    case ArgType::Integer:
        if (auto n = integral(v, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()))
            ok = *n;
        break;
    case ArgType::Word:
        if (auto n = integral(v, 0, std::numeric_limits<std::uint16_t>::max()))
            ok = *n;
        break;
    case ArgType::Double:
        // Any JSON number passes and becomes a double, e.g. 3 becomes 3.0.
        if (v.is_number())
            ok = v.to_number<double>();
        break;
    case ArgType::String:
        if (v.is_string())
            return std::move(v);
        break;
    case ArgType::Boolean:
        if (v.is_bool())
            return std::move(v);
        break;
    case ArgType::Object:
    case ArgType::Variant:
        return std::move(v);
    }
    if (!ok) {
        // Numbers, booleans and null go into data as their JSON value; strings and structures go
        // in as their kind only, so sent text never reaches the error's data.
        const json::value got =
            v.is_string() || v.is_array() || v.is_object() ? json::value(describe(v)) : v;
        fail("argument " + arg.name + " needs " + std::string(needs(arg.type)) + ", got " +
                 describe(v),
             json::object{{protocol::data::argument, arg.name},
                          {protocol::data::limit, needs(arg.type)},
                          {protocol::data::got, got}});
    }
    return std::move(*ok);
}

// Lists only the sent arguments, e.g. "vCodigo: Integer, vNome: string", for messages about the
// argument count.
std::string signature(const MethodSpec& method) {
    std::string s;
    for (const ArgSpec& a : method.args) {
        if (!isSent(a))
            continue;
        if (!s.empty())
            s += ", ";
        s += a.name;
        s += ": ";
        s += typeName(a.type);
    }
    return s;
}

std::size_t sentCount(const MethodSpec& method) {
    std::size_t n = 0;
    for (const ArgSpec& a : method.args)
        n += isSent(a) ? 1 : 0;
    return n;
}

// 1 gives "1 argument", 0 gives "0 arguments".
std::string plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

Arguments byPosition(const MethodSpec& method, json::array& params,
                     const std::vector<RoundedNumber>& rounded) {
    const std::size_t expected = sentCount(method);
    // Too many values are refused before any is read, with the count in max and got.
    if (params.size() > expected)
        fail(method.name + " takes " + plural(expected, "argument") +
                 (expected ? " (" + signature(method) + ")" : std::string()) + ", " +
                 std::to_string(params.size()) + " were sent",
             json::object{{protocol::data::argument, "params"},
                          {protocol::data::limit, plural(expected, "argument")},
                          {protocol::data::max, expected},
                          {protocol::data::got, params.size()}});
    Arguments args(method.args.size());
    std::size_t next = 0;
    // Values fill the declared slots in order, and next advances only on sent arguments: for (a
    // In, b Out, c In) and [1, 2], a takes 1, b is skipped and c takes 2. With only [1], c is
    // reported missing.
    for (std::size_t i = 0; i < method.args.size(); ++i) {
        const ArgSpec& a = method.args[i];
        if (!isSent(a))
            continue;
        if (next == params.size())
            fail("argument " + a.name + " (" + std::string(typeName(a.type)) + ") is missing; " +
                     method.name + " takes " + plural(expected, "argument") + " (" +
                     signature(method) + ")",
                 json::object{{protocol::data::argument, a.name},
                              {protocol::data::limit, needs(a.type)},
                              {protocol::data::missing, true}});
        // checked may move the value out of params, so each value is read once.
        args[i] = checked(a, params[next++], rounded);
    }
    return args;
}

Arguments byName(const MethodSpec& method, json::object& params,
                 const std::vector<RoundedNumber>& rounded) {
    Arguments args(method.args.size());
    std::vector<bool> given(method.args.size(), false);
    for (auto& member : params) {
        std::size_t i = 0;
        // Names match case-insensitively, so "Code" and "code" name the same argument and the
        // second of them fails as given twice.
        while (i < method.args.size() &&
               !text::equalsIgnoringCase(method.args[i].name, member.key()))
            ++i;
        // The first bad member, in the object's own order, stops the whole read.
        if (i == method.args.size())
            fail(method.name + " has no argument named " + std::string(member.key()) +
                     " (it takes " + (sentCount(method) ? signature(method) : std::string("none")) +
                     ")",
                 json::object{{protocol::data::argument, member.key()}});
        const ArgSpec& a = method.args[i];
        if (!isSent(a))
            fail(a.name + " is an out argument of " + method.name + "; it comes back in the reply",
                 json::object{{protocol::data::argument, a.name}});
        if (given[i])
            fail("argument " + a.name + " is given twice",
                 json::object{{protocol::data::argument, a.name}});
        given[i] = true;
        args[i] = checked(a, member.value(), rounded);
    }
    // Missing arguments are reported only after every sent member has passed, naming the first
    // missing one in declaration order.
    for (std::size_t i = 0; i < method.args.size(); ++i)
        if (isSent(method.args[i]) && !given[i])
            fail("argument " + method.args[i].name + " (" +
                     std::string(typeName(method.args[i].type)) + ") is missing",
                 json::object{{protocol::data::argument, method.args[i].name},
                              {protocol::data::limit, needs(method.args[i].type)},
                              {protocol::data::missing, true}});
    return args;
}

} // namespace

Arguments readArguments(const MethodSpec& method, json::value* params,
                        const std::vector<RoundedNumber>& rounded) {
    // A request without params reads like an empty array: a method with no sent arguments
    // succeeds, and any other fails on its first missing argument.
    if (params == nullptr) {
        json::array none;
        return byPosition(method, none, rounded);
    }
    if (params->is_array())
        return byPosition(method, params->get_array(), rounded);
    if (params->is_object())
        return byName(method, params->get_object(), rounded);
    // A string, number, boolean or null is refused; describe keeps a sent string's contents out of
    // both the message and data.
    fail("\"params\" must be an array or an object, not " + describe(*params),
         json::object{{protocol::data::argument, "params"},
                      {protocol::data::limit, "an array or an object"},
                      {protocol::data::got, describe(*params)}});
}

} // namespace zelta::server
