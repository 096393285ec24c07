#pragma once
// A message for the operator's log without the values a terminal sent: every text or number
// argument (also inside arrays and objects, such as a provider's parameter list) that occurs
// in the message is replaced by "***". Values shorter than three characters are left alone;
// masking them would garble every word.

#include "server/RemoteClass.h"

#include <string>
#include <string_view>

namespace zelta::server {

std::string maskArgumentTexts(std::string_view message, const Arguments& args);
// The same for the "params" of a request as sent, before they were checked.
std::string maskArgumentTexts(std::string_view message, const boost::json::value& params);

} // namespace zelta::server
