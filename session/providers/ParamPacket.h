#pragma once
// Parameter lists on the wire: an array of {"name","type","direction","value"} objects
// ("width" for strings); null or an empty array means no parameters.

#include "db/Contract.h"

#include <boost/json/value.hpp>

namespace zelta::session::providers {

// Throws std::invalid_argument with what is wrong and how it should look.
db::ParamList paramListFromJson(const boost::json::value& json);

// Null when the list is empty.
boost::json::value paramListToJson(const db::ParamList& params);

// Equal in every name, type, direction and value.
bool sameParams(const db::ParamList& a, const db::ParamList& b);

} // namespace zelta::session::providers
