/*
 * Reads a changes packet into a Delta whose rows point into the parsed JSON. The whole shape is
 * checked while reading, so a bad packet throws std::invalid_argument before any change is
 * returned. The kind of each change decides which of "old" and "new" it must carry. Each of those
 * rows needs exactly one value per named field. failedChangesToJson maps failure indexes back to
 * their changes and repeats each one's kind and rows in an errors packet.
 */
#include "session/providers/Delta.h"

#include <boost/json.hpp>

#include <stdexcept>

namespace zelta::session::providers {

namespace json = boost::json;

namespace {

// Returns a pointer into the change object, so it is valid only while the JSON lives. For example,
// 3 fields and "new":[1,2] in change 4 throws 'DeltaStream change 4: "new" holds 2 values for 3
// fields'.
const json::array* row(const json::object& change, std::string_view member, std::size_t fields,
                       const std::string& where) {
    const auto* v = change.if_contains(member);
    if (!v || !v->is_array()) {
        throw std::invalid_argument(where + " needs \"" + std::string(member) +
                                    "\": an array with one value per field");
    }
    if (v->get_array().size() != fields) {
        throw std::invalid_argument(where + ": \"" + std::string(member) + "\" holds " +
                                    std::to_string(v->get_array().size()) + " values for " +
                                    std::to_string(fields) + " fields");
    }
    return &v->get_array();
}

} // namespace

std::string_view kindName(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Modify:
        return "modify";
    case UpdateKind::Insert:
        return "insert";
    case UpdateKind::Delete:
        return "delete";
    }
    // Reached only for a value outside the three enumerators, which is then named like a
    // modification.
    return "modify";
}

Delta deltaFromJson(const json::value& v) {
    Delta delta;
    // A null stream gives a delta with no fields and no changes.
    if (v.is_null()) {
        return delta;
    }
    static const std::string shape =
        "DeltaStream must be a changes packet: {\"fields\":[{\"name\":...},...],\"changes\":"
        "[{\"kind\":\"modify\",\"old\":[...],\"new\":[...]},...]}";
    if (!v.is_object()) {
        throw std::invalid_argument(shape);
    }
    const auto& packet = v.get_object();
    const auto* fields = packet.if_contains("fields");
    const auto* changes = packet.if_contains("changes");
    if (!fields || !fields->is_array() || !changes || !changes->is_array()) {
        throw std::invalid_argument(shape);
    }
    for (const auto& f : fields->get_array()) {
        // Each field entry must be an object with a text "name"; its other members are ignored.
        const json::value* name = f.is_object() ? f.get_object().if_contains("name") : nullptr;
        if (!name || !name->is_string()) {
            throw std::invalid_argument("DeltaStream: every field needs a \"name\" text");
        }
        delta.fieldNames.emplace_back(name->get_string());
    }
    const std::size_t count = delta.fieldNames.size();
    const auto& list = changes->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "DeltaStream change " + std::to_string(i);
        if (!list[i].is_object()) {
            throw std::invalid_argument(where + " must be an object");
        }
        const auto& c = list[i].get_object();
        const auto* kind = c.if_contains("kind");
        Change change;
        // A missing, non-text or unknown kind throws. Rows the kind does not need, such as "old"
        // on an insert, are neither checked nor kept.
        if (kind && kind->is_string() && kind->get_string() == "modify") {
            change.kind = UpdateKind::Modify;
            change.oldRow = row(c, "old", count, where);
            change.newRow = row(c, "new", count, where);
        } else if (kind && kind->is_string() && kind->get_string() == "insert") {
            change.kind = UpdateKind::Insert;
            change.newRow = row(c, "new", count, where);
        } else if (kind && kind->is_string() && kind->get_string() == "delete") {
            change.kind = UpdateKind::Delete;
            change.oldRow = row(c, "old", count, where);
        } else {
            throw std::invalid_argument(where + ": \"kind\" must be \"modify\", \"insert\" or "
                                                "\"delete\"");
        }
        delta.changes.push_back(change);
    }
    return delta;
}

json::value failedChangesToJson(const Delta& delta, const std::vector<FailedChange>& failures) {
    if (failures.empty()) {
        return nullptr;
    }
    json::array errors;
    for (const auto& f : failures) {
        // at throws std::out_of_range for an index past the delta's changes.
        const Change& c = delta.changes.at(f.index);
        json::object e;
        e["change"] = f.index;
        e["kind"] = kindName(c.kind);
        e["message"] = f.message;
        if (c.oldRow) {
            // Assigning the arrays copies them, so the errors packet does not depend on the
            // delta's JSON.
            e["old"] = *c.oldRow;
        }
        if (c.newRow) {
            e["new"] = *c.newRow;
        }
        errors.push_back(std::move(e));
    }
    json::object packet;
    packet["errors"] = std::move(errors);
    return packet;
}

} // namespace zelta::session::providers
