#pragma once
// The stored procedure as a provider's data set (ProcInsertMT for `ds`). It returns no rows:
// it runs only through an execute call, and a request for records is refused before anything
// reaches the database.

#include "session/StoredProcedure.h"
#include "session/providers/DataSet.h"

namespace zelta::session::providers {

class ProcedureDataSet : public DataSet {
public:
    // `declared`: the procedure's own parameter list, which a terminal's list must match.
    ProcedureDataSet(StoredProcedure& procedure, db::ParamList declared)
        : procedure_(procedure), declared_(std::move(declared)) {}

    db::ParamList& params() override { return procedure_.params(); }
    bool isOpen() const override { return false; }
    void close() override {}
    void open(firebird::Transaction* tx = nullptr) override;
    const std::vector<db::FieldDecl>& fields() const override { return none_; }
    std::optional<Row> next() override { return std::nullopt; }
    PacketKeys packetKeys() override { return {}; }
    void execute() override;
    const db::ParamList* declaredParams() const override { return &declared_; }

private:
    StoredProcedure& procedure_;
    db::ParamList declared_;
    std::vector<db::FieldDecl> none_;
};

} // namespace zelta::session::providers
