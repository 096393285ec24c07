#pragma once
// qExec: the module's ad-hoc statement. A remote method empties its lines, adds its own, binds
// the caller's values as parameters and executes it. The lines stay until the next method.

#include "db/Contract.h"
#include "firebird/Attachment.h"
#include "session/DatabaseConnection.h"
#include "session/PreparedText.h"

#include <optional>
#include <string>
#include <vector>

namespace zelta::session {

class AdHocStatement {
public:
    explicit AdHocStatement(DatabaseConnection& connection) : connection_(connection) {}

    std::vector<std::string>& lines() { return lines_; }
    const std::vector<std::string>& lines() const { return lines_; }
    // The statement text: every line followed by CR LF.
    std::string text() const;

    // Runs the lines with the values bound by position, in `tx` or else auto-committed.
    void execute(const std::vector<firebird::Value>& values);
    void execute(firebird::Transaction& tx, const std::vector<firebird::Value>& values);

private:
    // The statement prepared for the current lines; prepared again when the lines change.
    firebird::Statement& prepared();

    DatabaseConnection& connection_;
    std::vector<std::string> lines_;
    PreparedText statement_;
    DatabaseConnection::Dependant onDrop_{connection_, [this] { statement_.reset(); }};
};

} // namespace zelta::session
