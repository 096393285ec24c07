/*
 * Refuses every attempt to open or run the ad-hoc statement. The message only tells a blank
 * statement apart from a filled one.
 */
#include "session/providers/AdHocDataSet.h"

#include "session/providers/SqlText.h"

#include <stdexcept>

namespace zelta::session::providers {

void AdHocDataSet::open(firebird::Transaction*) {
    if (isBlank(statement_.lines())) {
        throw std::runtime_error("Missing query, table name or procedure name");
    }
    // A non-blank statement fails too, so open never leaves this data set open.
    throw std::runtime_error("Cursor not returned from Query");
}

void AdHocDataSet::execute() {
    if (isBlank(statement_.lines())) {
        throw std::runtime_error("No SQL statement available");
    }
    throw std::runtime_error(
        "dsQexec does not run statements: it holds the session's last insert or delete, which "
        "would be written a second time. Call the remote method (CriaMC, Insert_Mt or "
        "Ativa_PDA) again instead.");
}

} // namespace zelta::session::providers
