#pragma once
// The fields a data set delivers, matched against the columns its statement returns: a
// declared list delivers exactly its fields in its order, checked against the columns; a data
// set without one delivers every column as the database describes it.

#include "db/Contract.h"
#include "firebird/Value.h"

#include <optional>
#include <vector>

namespace zelta::session::providers {

struct FieldLayout {
    std::vector<db::FieldDecl> fields; // as delivered, in order
    std::vector<std::size_t> columns;  // for each field, its column in the statement's result
};

// Throws std::runtime_error "Field '%s' not found" or "Type mismatch for field '%s',
// expecting: %s actual: %s" when a declared field finds no fitting column.
FieldLayout layoutFor(const std::vector<firebird::ColumnInfo>& columns,
                      const std::optional<std::vector<db::FieldDecl>>& declared);

// The index of the field named `name` (letter case ignored), if any.
std::optional<std::size_t> fieldIndex(const std::vector<db::FieldDecl>& fields,
                                      std::string_view name);

bool isBlobKind(firebird::FieldKind kind);

} // namespace zelta::session::providers
