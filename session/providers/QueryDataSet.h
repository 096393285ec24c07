#pragma once
// A query of the session module: statement lines with named markers, a parameter list, an
// optional declared field list. Prepared once and re-executed; prepared anew only when its
// statement changes.

#include "db/Queries.h"
#include "session/providers/DataSet.h"
#include "session/providers/FieldLayout.h"

#include <memory>
#include <optional>
#include <string>

namespace zelta::session {
class DatabaseConnection;
}

namespace zelta::session::providers {

class QueryDataSet : public DataSet {
public:
    QueryDataSet(DatabaseConnection& connection, const db::QueryContract& contract);
    ~QueryDataSet() override;

    const std::string& name() const { return contract_.name; }
    const std::vector<std::string>& lines() const { return lines_; }
    // Replaces the statement and its parameters; the query closes.
    void setStatement(std::vector<std::string> lines, db::ParamList params);

    db::ParamList& params() override { return params_; }
    bool isOpen() const override { return cursor_.has_value(); }
    void close() override;
    void open(firebird::Transaction* tx = nullptr) override;
    const std::vector<db::FieldDecl>& fields() const override;
    std::optional<Row> next() override;
    PacketKeys packetKeys() override;
    void execute() override;

private:
    firebird::Statement& prepared();
    std::vector<firebird::Value> boundValues(const firebird::Statement& statement) const;

    DatabaseConnection& connection_;
    const db::QueryContract& contract_;
    std::vector<std::string> lines_;
    db::ParamList params_;
    // Declared before the cursor: a cursor goes before its statement.
    std::optional<firebird::Statement> statement_;
    std::optional<FieldLayout> layout_;
    std::optional<firebird::Cursor> cursor_;
    std::optional<IndexKeys> indexKeys_; // read once, when a packet first needs them
};

} // namespace zelta::session::providers
