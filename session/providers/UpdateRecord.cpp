/*
 * Renders single fields of one changed record as text for a before-update handler: sourceText goes
 * through valueAsText on the searched row, and deltaText reads the change's JSON row.
 */
#include "session/providers/UpdateRecord.h"

#include "session/providers/JsonAppend.h"
#include "session/providers/ValueCodec.h"

#include <boost/json.hpp>

namespace zelta::session::providers {

std::string UpdateRecord::sourceText(std::size_t field) const {
    if (!sourceRow || field >= sourceRow->size()) {
        return {};
    }
    return valueAsText((*sourceRow)[field]);
}

std::string UpdateRecord::deltaText(std::size_t field) const {
    // The new row wins when present; a deletion has only the old row.
    const boost::json::array* row = change.newRow ? change.newRow : change.oldRow;
    if (!row || field >= row->size()) {
        return {};
    }
    const auto& v = (*row)[field];
    if (v.is_null()) {
        return {};
    }
    if (v.is_string()) {
        return std::string(v.get_string());
    }
    if (v.is_double()) {
        std::string text; // shortest exact form, as the packets write numbers
        appendJsonDouble(text, v.get_double());
        return text;
    }
    // Integers and booleans keep their JSON text: 12 gives "12", true gives "true".
    return boost::json::serialize(v);
}

} // namespace zelta::session::providers
