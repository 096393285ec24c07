#pragma once
// Key fields and default record order of a data packet, from the database's own index
// definitions: the table's primary key, else a unique index, named only when every one of its
// columns is delivered; the order is the statement's ORDER BY columns, else that key.

#include "db/Contract.h"
#include "firebird/Attachment.h"

#include <string>
#include <vector>

namespace zelta::session::providers {

// The table's unique keys as the database defines them: the primary key first, then the other
// active unique indexes by name; each a list of column names in index order.
struct IndexKeys {
    std::vector<std::vector<std::string>> candidates;
};

IndexKeys readIndexKeys(firebird::Attachment& attachment, const std::string& table);

struct PacketKeys {
    std::vector<std::string> keyFields;
    std::vector<std::string> order;
};

PacketKeys packetKeys(const IndexKeys& keys, const std::vector<std::string>& orderBy,
                      const std::vector<db::FieldDecl>& delivered);

} // namespace zelta::session::providers
