#pragma once
// A client's changes packet ({"fields":[...],"changes":[...]}) and the packet of the changes
// that failed ({"errors":[...]}).

#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace zelta::session::providers {

// As a before-update handler sees it: 0 modified, 1 inserted, 2 deleted.
enum class UpdateKind { Modify = 0, Insert = 1, Delete = 2 };

struct Change {
    UpdateKind kind = UpdateKind::Modify;
    const boost::json::array* oldRow = nullptr; // modify and delete
    const boost::json::array* newRow = nullptr; // modify and insert
};

// Views into the JSON it was read from, which must outlive it.
struct Delta {
    std::vector<std::string> fieldNames;
    std::vector<Change> changes;
};

// Null is an empty packet. Throws std::invalid_argument saying what is wrong, before anything
// is applied.
Delta deltaFromJson(const boost::json::value& json);

std::string_view kindName(UpdateKind kind);

struct FailedChange {
    std::size_t index; // into the changes of the delta
    std::string message;
};

// Null when nothing failed.
boost::json::value failedChangesToJson(const Delta& delta,
                                       const std::vector<FailedChange>& failures);

} // namespace zelta::session::providers
