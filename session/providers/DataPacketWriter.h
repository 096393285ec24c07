#pragma once
// Writes a data packet's JSON text straight from the rows, field by field: decimals as exact
// text with the field's scale, dates and times as text, binary blobs as base64, text blobs as
// text.

#include "db/Contract.h"
#include "session/providers/IndexKeys.h"

#include <string>
#include <vector>

namespace zelta::session::providers {

using Row = std::vector<firebird::Value>;

class DataPacketWriter {
public:
    // `expectedSize`: room to reserve up front (a packet of thousands of rows grows to
    // megabytes; growing it step by step costs more than writing it).
    explicit DataPacketWriter(const std::vector<db::FieldDecl>& fields,
                              std::size_t expectedSize = 0);

    // Optional; when wanted, call before the first row.
    void writeFieldDescriptions(const PacketKeys& keys);
    // A row holds one value per field, in field order.
    void writeRow(const Row& row);
    std::string finish();

private:
    void startRows();
    void writeValue(const firebird::Value& value, const db::FieldDecl& field);

    const std::vector<db::FieldDecl>& fields_;
    std::string out_;
    bool rowsStarted_ = false;
    bool anyRow_ = false;
};

} // namespace zelta::session::providers
