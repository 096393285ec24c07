#pragma once
// What a provider reads and runs: a data set with a parameter list, opened on its statement,
// read forward one row at a time, closed again. Query, stored procedure and ad-hoc statement
// each implement it.

#include "db/Contract.h"
#include "firebird/Attachment.h"
#include "session/providers/DataPacketWriter.h"
#include "session/providers/IndexKeys.h"

#include <optional>
#include <vector>

namespace zelta::session::providers {

class DataSet {
public:
    virtual ~DataSet() = default;

    // The parameters bound by position to the statement's markers; kept from call to call.
    virtual db::ParamList& params() = 0;
    // The parameters the statement declares, one per marker in order: a list that a terminal
    // sends must name the same ones. Null where nothing is declared to compare with.
    virtual const db::ParamList* declaredParams() const { return nullptr; }

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Its attachment is gone: releases whatever it made there. A data set that was open is then
    // lost, until it is closed or opened again: the rows not yet read went with the attachment.
    virtual void abandon() { close(); }
    virtual bool lost() const { return false; }
    // Runs the statement with the current parameters, in `tx` or else in a transaction of its
    // own that ends when the data set closes, and stands before the first row.
    virtual void open(firebird::Transaction* tx = nullptr) = 0;
    // The delivered fields, once opened.
    virtual const std::vector<db::FieldDecl>& fields() const = 0;
    // The next row in field order; none at the end.
    virtual std::optional<Row> next() = 0;
    // Key fields and default order for packets that carry field descriptions.
    virtual PacketKeys packetKeys() = 0;

    // Runs the statement once with the current parameters, discarding any rows.
    virtual void execute() = 0;
};

} // namespace zelta::session::providers
