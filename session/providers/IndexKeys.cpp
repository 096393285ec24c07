/*
 * Reads a table's unique keys from the system tables and picks a packet's key fields and order.
 * The query sorts primary-key rows first, then other unique indexes by name, and each index's
 * columns by position. Because of that order, readIndexKeys can group consecutive rows by index
 * name. packetKeys then keeps the first key whose columns are all delivered.
 */
#include "session/providers/IndexKeys.h"

#include "session/providers/FieldLayout.h"

#include <algorithm>

namespace zelta::session::providers {

namespace {

constexpr const char* keyColumnsSql =
    "SELECT TRIM(i.RDB$INDEX_NAME), TRIM(s.RDB$FIELD_NAME),\r\n"
    "       IIF(rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY', 0, 1) AS NOT_PRIMARY\r\n"
    "  FROM RDB$INDICES i\r\n"
    "  JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME\r\n"
    "  LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = i.RDB$INDEX_NAME\r\n"
    " WHERE i.RDB$RELATION_NAME = ?\r\n"
    "   AND i.RDB$UNIQUE_FLAG = 1\r\n"
    "   AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0\r\n"
    " ORDER BY 3, 1, s.RDB$FIELD_POSITION\r\n";

bool allDelivered(const std::vector<std::string>& columns,
                  const std::vector<db::FieldDecl>& delivered) {
    // An empty list never counts as delivered, so an empty ORDER BY falls back to the key fields.
    return !columns.empty() && std::all_of(columns.begin(), columns.end(), [&](const auto& c) {
        return fieldIndex(delivered, c).has_value();
    });
}

} // namespace

IndexKeys readIndexKeys(firebird::Attachment& attachment, const std::string& table) {
    IndexKeys keys;
    auto statement = attachment.prepare(keyColumnsSql);
    auto cursor = statement.open({firebird::Value{table}});
    std::string current;
    while (auto row = cursor.next()) {
        const auto* index = std::get_if<std::string>(&(*row)[0]);
        const auto* column = std::get_if<std::string>(&(*row)[1]);
        // Rows whose index or column name is not text are skipped.
        if (!index || !column) {
            continue;
        }
        // A new candidate starts whenever the index name changes. The rows arrive sorted, so each
        // index's columns stay together in one list.
        if (keys.candidates.empty() || *index != current) {
            keys.candidates.emplace_back();
            current = *index;
        }
        keys.candidates.back().push_back(*column);
    }
    return keys;
}

PacketKeys packetKeys(const IndexKeys& keys, const std::vector<std::string>& orderBy,
                      const std::vector<db::FieldDecl>& delivered) {
    PacketKeys result;
    for (const auto& candidate : keys.candidates) {
        // The first fully delivered candidate wins. If none is, keyFields stays empty, and so does
        // the order unless ORDER BY columns are all delivered.
        if (allDelivered(candidate, delivered)) {
            result.keyFields = candidate;
            break;
        }
    }
    result.order = allDelivered(orderBy, delivered) ? orderBy : result.keyFields;
    return result;
}

} // namespace zelta::session::providers
