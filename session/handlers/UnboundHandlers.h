#pragma once
// The two handlers bound to no provider event, reachable only as remote methods.

#include <boost/json/value.hpp>

namespace zelta::session::handlers {

// Reads elements 0 and 1 of three-element owner data (element 1 as text) and does nothing
// with them; the owner data goes back unchanged. Fails where element 1 has no text.
void DSPFDQPRODUTOSBeforeGetRecords(const boost::json::value& ownerData);

// Always fails with "Invalid variant operation": it asks the value for a property that no
// value a terminal can send has.
[[noreturn]] void DSPMESAIIValidate(const boost::json::value& delta);

} // namespace zelta::session::handlers
