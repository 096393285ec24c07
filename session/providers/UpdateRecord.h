#pragma once
// What a before-update handler sees of one changed record: the provider's own data set at the
// row its search found (SourceDS), the change itself (DeltaDS) and its kind.

#include "db/Contract.h"
#include "session/providers/DataPacketWriter.h"
#include "session/providers/Delta.h"

#include <string>
#include <vector>

namespace zelta::session::providers {

struct UpdateRecord {
    UpdateKind kind;
    const std::vector<db::FieldDecl>& sourceFields;
    const Row* sourceRow; // null when the search found no row
    const Delta& delta;
    const Change& change;

    // The text of a field of SourceDS at its current row; empty without a row or a value.
    std::string sourceText(std::size_t field) const;
    // The text of a field of the change (its new value, the old one for a deletion); empty
    // without a value.
    std::string deltaText(std::size_t field) const;
};

} // namespace zelta::session::providers
