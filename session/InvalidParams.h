#pragma once
// A caller's value that cannot work, found before anything runs: a text longer than the column
// it goes to, a number outside its column's range, a parameter list that does not fit the
// provider. The terminal gets -32602 "Invalid params: ..." saying what to fix, as for an
// argument of the wrong type, and the session carries on.

#include "firebird/Error.h"
#include "server/RemoteClass.h"

#include <string>
#include <string_view>

namespace zelta::session {

inline constexpr int invalidParamsCode = -32602;

inline server::RemoteError invalidParams(const std::string& what) {
    return server::RemoteError(invalidParamsCode, "Invalid params: " + what);
}

// "Invalid params: vDescricao holds at most 50 characters; got 300".
inline server::RemoteError invalidParams(const firebird::ValueOutOfRange& e,
                                         std::string_view name) {
    return invalidParams(e.sayingOf(name));
}

} // namespace zelta::session
