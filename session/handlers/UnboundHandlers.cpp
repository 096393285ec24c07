/*
 * Two handlers for remote methods. One reads the text of element 1 of three-element owner data and
 * discards it; the other always throws.
 */
#include "session/handlers/UnboundHandlers.h"

#include "session/handlers/OwnerData.h"

#include <stdexcept>

namespace zelta::session::handlers {

void DSPFDQPRODUTOSBeforeGetRecords(const boost::json::value& ownerData) {
    if (const auto* elements = threeElements(ownerData)) {
        (void)elementText(*elements, 1);
    }
}

void DSPMESAIIValidate(const boost::json::value&) {
    throw std::runtime_error("Invalid variant operation");
}

} // namespace zelta::session::handlers
