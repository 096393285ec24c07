#pragma once
// A query of the session module: statement lines with named markers, a parameter list, an
// optional declared field list. Prepared once and re-executed; prepared anew only when its
// statement changes.

#include "db/Queries.h"
#include "session/DatabaseConnection.h"
#include "session/providers/DataSet.h"
#include "session/providers/FieldLayout.h"

#include <memory>
#include <optional>
#include <string>

namespace zelta::session::providers {

class QueryDataSet : public DataSet {
public:
    QueryDataSet(DatabaseConnection& connection, const db::QueryContract& contract);
    ~QueryDataSet() override;

    const std::string& name() const { return contract_.name; }
    const std::vector<std::string>& lines() const { return lines_; }
    // Replaces the statement and its parameters (which it then declares); the query closes.
    void setStatement(std::vector<std::string> lines, db::ParamList params);

    db::ParamList& params() override { return params_; }
    const db::ParamList* declaredParams() const override { return &declared_; }
    // What a read says while the statement is blank (qryAux before its first filter); without
    // it the blank statement goes to the database, which refuses it.
    void whenBlank(std::string message) { whenBlank_ = std::move(message); }
    bool isOpen() const override { return cursor_.has_value(); }
    void close() override;
    void abandon() override;
    bool lost() const override { return lost_; }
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
    db::ParamList declared_; // as the statement declares them: one per marker
    db::ParamList params_;
    std::string whenBlank_;
    // Declared before the cursor: a cursor goes before its statement.
    std::optional<firebird::Statement> statement_;
    std::optional<FieldLayout> layout_;
    bool wholeRows_ = false; // the layout takes every column in order: rows go as read
    std::optional<firebird::Cursor> cursor_;
    std::optional<IndexKeys> indexKeys_; // read once, when a packet first needs them
    bool lost_ = false;
    // The statement is prepared again on the next attachment.
    DatabaseConnection::Dependant onDrop_{connection_, [this] { abandon(); }};
};

} // namespace zelta::session::providers
