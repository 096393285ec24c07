#pragma once
// A data packet as a text table for people: a header of field names, values aligned (numbers
// to the right), long values shortened, blobs shown by their size.
//
//   CODIGO | NOME      | PRECO_VENDA | IMG_TOUCH
//   -------+-----------+-------------+----------------
//        1 | COCA COLA |        5.50 | (blob 812 bytes)
//   (1 row)

#include "client/DataPacket.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zelta::client {

struct TableOptions {
    std::size_t maxCellWidth = 40;    // in characters; longer values end in "…"
    std::vector<std::string> columns; // the columns shown, in this order; empty: all
};

// The table, each line ending in LF, with a last line counting the rows. Without field
// descriptions the columns are numbered from 1. SQL null shows as <null>. Throws
// ArgumentError, listing the packet's columns, when `columns` names one it does not have.
std::string renderTable(const DataPacket& packet, const TableOptions& options = {});

// The number of bytes a base64 text stands for.
std::size_t base64DecodedSize(std::string_view text);

} // namespace zelta::client
