/*
 * Maps the columns a statement returns onto the fields a data set delivers. With no declared list,
 * every column becomes a field in column order, described from the database. With a list, each
 * declared field is looked up by name ignoring case and checked for a fitting kind. A String field
 * may also be narrowed in width. The column indexes let rows be read from the result in delivered
 * order.
 */
#include "session/providers/FieldLayout.h"

#include "text/Case.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace zelta::session::providers {

using firebird::FieldKind;

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return text::equalsIgnoringCase(a, b);
}

// Whether a column of kind `actual` can feed a declared field of kind `declared`: an int
// field takes integers of at most 32 bits, text takes any character column, memo and blob
// take either kind of blob; every other kind only itself.
bool fits(FieldKind declared, FieldKind actual) {
    switch (declared) {
    case FieldKind::Integer:
        return actual == FieldKind::Integer || actual == FieldKind::SmallInt;
    case FieldKind::Memo:
    case FieldKind::Blob:
        return isBlobKind(actual);
    default:
        return declared == actual;
    }
}

db::FieldDecl described(const firebird::ColumnInfo& c) {
    db::FieldDecl f;
    f.name = c.name;
    f.kind = c.kind;
    // Width is kept only for strings, and precision and scale only for decimals; every other kind
    // carries zeros there.
    f.width = c.kind == FieldKind::String ? c.width : 0;
    f.precision = c.kind == FieldKind::Decimal ? c.precision : 0;
    f.scale = c.kind == FieldKind::Decimal ? c.scale : 0;
    // A column that allows nulls gives a field that is not required.
    f.required = !c.nullable;
    f.fixed = c.kind == FieldKind::String && c.fixed;
    return f;
}

} // namespace

bool isBlobKind(FieldKind kind) {
    return kind == FieldKind::Memo || kind == FieldKind::Blob;
}

std::optional<std::size_t> fieldIndex(const std::vector<db::FieldDecl>& fields,
                                      std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (sameName(fields[i].name, name)) {
            return i;
        }
    }
    return std::nullopt;
}

FieldLayout layoutFor(const std::vector<firebird::ColumnInfo>& columns,
                      const std::optional<std::vector<db::FieldDecl>>& declared) {
    FieldLayout layout;
    if (!declared) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            layout.fields.push_back(described(columns[i]));
            layout.columns.push_back(i);
        }
        return layout;
    }
    for (const auto& decl : *declared) {
        // When two columns differ only in letter case, the first one found is used.
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
            return sameName(c.name, decl.name);
        });
        // Columns the declared list does not name are simply not delivered, but one missing
        // declared field stops the whole layout.
        if (column == columns.end()) {
            throw std::runtime_error("Field '" + decl.name + "' not found");
        }
        if (!fits(decl.kind, column->kind)) {
            throw std::runtime_error("Type mismatch for field '" + decl.name +
                                     "', expecting: " + std::string(firebird::toString(decl.kind)) +
                                     " actual: " + std::string(firebird::toString(column->kind)));
        }
        db::FieldDecl field = decl;
        // The declared width is the largest; a shorter column declares its own length.
        if (field.kind == FieldKind::String && column->width > 0 && column->width < field.width) {
            field.width = column->width;
        }
        layout.fields.push_back(std::move(field));
        layout.columns.push_back(static_cast<std::size_t>(column - columns.begin()));
    }
    return layout;
}

} // namespace zelta::session::providers
