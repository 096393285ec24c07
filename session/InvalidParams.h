#pragma once
// A caller's value that cannot work, found before anything runs: a text longer than the column
// it goes to, a number outside its column's range, a parameter list that does not fit the
// provider. The terminal gets -32602 "Invalid params: ..." saying what to fix, as for an
// argument of the wrong type, and the session carries on.

#include "firebird/Error.h"
#include "protocol/Words.h"
#include "server/RemoteClass.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace zelta::session {

// `data`: what a program needs to react, {"argument":..., "limit":..., "got":...}.
inline server::RemoteError invalidParams(const std::string& what,
                                         boost::json::value data = nullptr) {
    return server::RemoteError(protocol::code::invalidParams,
                               std::string(protocol::invalidParamsPrefix) + what, std::move(data));
}

// The message's own words without their verb: "at most 50 characters", "300".
inline boost::json::object limitData(const firebird::ValueOutOfRange& e) {
    const auto after = [](const std::string& text, std::string_view prefix) {
        return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    };
    return {{protocol::data::limit, after(e.limit(), "holds ")},
            {protocol::data::got, after(e.got(), "got ")}};
}

// "Invalid params: vDescricao holds at most 50 characters; got 300", with
// {"argument":"vDescricao","limit":"at most 50 characters","got":"300"}.
inline server::RemoteError invalidParams(const firebird::ValueOutOfRange& e,
                                         std::string_view name) {
    auto data = limitData(e);
    data[protocol::data::argument] = name;
    return invalidParams(e.sayingOf(name), std::move(data));
}

// A value the caller cannot name (a parameter past those it knows): by its position.
inline server::RemoteError invalidParams(const firebird::ValueOutOfRange& e) {
    auto data = limitData(e);
    data[protocol::data::position] = e.index() + 1;
    return invalidParams(e.what(), std::move(data));
}

} // namespace zelta::session
