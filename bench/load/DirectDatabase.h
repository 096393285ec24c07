#pragma once
// A terminal that bypassed the server: the same statements the session module runs, straight
// through the firebird layer on an attachment of its own, each prepared once and re-executed,
// auto-committed (the item and its print request in one transaction, as the server does).

#include "firebird/Attachment.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelta::bench {

// The values of one Insert_Mt call.
struct ItemValues {
    std::int64_t code = 1;
    std::int64_t table = 0;
    std::string product;
    std::string description;
    double quantity = 1;
    std::string remark;
    std::int64_t waiterCode = 101;
    std::string waiter;
    std::string address;
    double origin = 1;
};

class DirectDatabase {
public:
    explicit DirectDatabase(const firebird::AttachmentParams& params);

    // Opens a table (a row of MESAS_ABERTAS) and returns its key.
    std::int64_t openTable(const std::string& label);
    // INSERT_MT and the print request, in one transaction.
    void addItem(const ItemValues& item);
    // Runs a provider's query (by data set name, e.g. "qEstoque") with `params` and reads
    // every row, blobs whole. Returns the number of rows.
    std::size_t fetchAll(const std::string& query, const std::vector<firebird::Value>& params);
    // The same for a statement text of its own (prepared once per text), and a statement
    // that returns no rows, auto-committed.
    std::size_t fetchSql(const std::string& sql, const std::vector<firebird::Value>& params);
    void execute(const std::string& sql, const std::vector<firebird::Value>& params);

private:
    firebird::Statement& query(const std::string& name);
    firebird::Statement& statement(const std::string& sql);

    firebird::Attachment attachment_;
    firebird::Statement openTable_;
    firebird::Statement procedure_;
    firebird::Statement print_;
    std::map<std::string, firebird::Statement> queries_;
    std::map<std::string, firebird::Statement> statements_; // by text
};

} // namespace zelta::bench
