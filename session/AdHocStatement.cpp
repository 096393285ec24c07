/*
 * Runs the ad-hoc lines as one statement: both execute overloads go through prepared(), which
 * rebuilds the text and obtains the prepared statement through PreparedText on the connection's
 * attachment.
 */
#include "session/AdHocStatement.h"

#include "session/DatabaseConnection.h"

namespace zelta::session {

std::string AdHocStatement::text() const {
    return db::statementText(lines_);
}

void AdHocStatement::execute(const std::vector<firebird::Value>& values) {
    prepared().execute(values);
}

void AdHocStatement::execute(firebird::Transaction& tx,
                             const std::vector<firebird::Value>& values) {
    prepared().execute(tx, values);
}

firebird::Statement& AdHocStatement::prepared() {
    auto& attachment = connection_.attachment();
    return statement_.get(attachment, text());
}

} // namespace zelta::session
