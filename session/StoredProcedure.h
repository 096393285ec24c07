#pragma once
// ProcInsertMT: the stored-procedure object for INSERT_MT with its 18 input parameters. The
// parameter list persists within the session; the provider `ds` may replace it.

#include "db/Contract.h"
#include "firebird/Attachment.h"

#include <string>

namespace zelta::session {

class Connection;

class StoredProcedure {
public:
    StoredProcedure(Connection& connection, std::string name, db::ParamList params)
        : connection_(connection), name_(std::move(name)), params_(std::move(params)) {}

    const std::string& name() const { return name_; }
    db::ParamList& params() { return params_; }
    const db::ParamList& params() const { return params_; }

    // Executes the procedure with the current parameters, in `tx` or else auto-committed.
    void execute();
    void execute(firebird::Transaction& tx);

private:
    Connection& connection_;
    std::string name_;
    db::ParamList params_;
};

} // namespace zelta::session
