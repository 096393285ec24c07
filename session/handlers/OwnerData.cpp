/*
 * Checks the owner-data shape and turns one element into text, throwing OwnerDataError with the
 * element's index and kind when it has no text.
 */
#include "session/handlers/OwnerData.h"

#include "session/providers/JsonAppend.h"

#include <stdexcept>

namespace zelta::session::handlers {

const boost::json::array* threeElements(const boost::json::value& ownerData) {
    const auto* array = ownerData.if_array();
    // A non-array, or an array of any other size, gives null.
    return array && array->size() == 3 ? array : nullptr;
}

std::string elementText(const boost::json::array& elements, std::size_t index) {
    const auto& v = elements.at(index);
    const std::string which = "Owner data element " + std::to_string(index);
    switch (v.kind()) {
    case boost::json::kind::string:
        return std::string(v.get_string());
    case boost::json::kind::int64:
        return std::to_string(v.get_int64());
    case boost::json::kind::uint64:
        return std::to_string(v.get_uint64());
    case boost::json::kind::double_: {
        std::string text;
        providers::appendJsonDouble(text, v.get_double());
        return text;
    }
    case boost::json::kind::bool_:
        return v.get_bool() ? "True" : "False";
    // Null is told apart from arrays and objects so that the message can suggest an empty text
    // instead.
    case boost::json::kind::null:
        throw OwnerDataError(which + " is null and cannot be read as text: send a text "
                                     "(an empty text for none)",
                             index, "null");
    case boost::json::kind::array:
    case boost::json::kind::object:
        // Arrays and objects leave the switch and reach the throw below, which reports which of
        // the two it got.
        break;
    }
    throw OwnerDataError(which + " cannot be read as text: send a text or a number", index,
                         v.is_array() ? "an array" : "an object");
}

} // namespace zelta::session::handlers
