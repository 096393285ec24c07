#pragma once
// ProcInsertMT: the stored-procedure object for INSERT_MT with its 18 input parameters. The
// parameter list persists within the session; the provider `ds` may replace it.

#include "db/Contract.h"
#include "firebird/Attachment.h"
#include "session/DatabaseConnection.h"
#include "session/PreparedText.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zelta::session {

class StoredProcedure {
public:
    StoredProcedure(DatabaseConnection& connection, std::string name, db::ParamList params)
        : connection_(connection), name_(std::move(name)), params_(std::move(params)) {}

    const std::string& name() const { return name_; }
    db::ParamList& params() { return params_; }
    const db::ParamList& params() const { return params_; }

    // The name of the input parameter bound to the marker at `marker` (0-based); empty past
    // the last.
    std::string inputName(std::size_t marker) const;

    // "EXECUTE PROCEDURE NAME(?,...)" with one marker per input parameter.
    std::string text() const;

    // Executes the procedure with the current parameters, in `tx` or else auto-committed.
    // Input parameters go by position (a Null value as SQL null); the values the procedure
    // returns land in the output parameters, in order. A value that its parameter cannot hold
    // throws firebird::ValueOutOfRange before the procedure runs.
    void execute();
    void execute(firebird::Transaction& tx);

private:
    // Prepared once and re-executed; prepared again only when the number of inputs changes.
    firebird::Statement& prepared();
    std::vector<firebird::Value> inputs() const;
    void takeOutputs(const std::vector<firebird::Value>& row);

    DatabaseConnection& connection_;
    std::string name_;
    db::ParamList params_;
    PreparedText statement_;
    DatabaseConnection::Dependant onDrop_{connection_, [this] { statement_.reset(); }};
};

} // namespace zelta::session
