#pragma once
// Holds the next print request codes in a transaction of its own. An Insert_Mt that reaches its
// print request then waits there, its item written but not committed, until the blocker ends:
// release() (a rollback) lets the call finish; commit() makes its print request fail on the
// taken code.

#include "firebird/Attachment.h"
#include "tests/support/TestDatabase.h"

#include <cstdint>

namespace zelta::reliability {

class PrintBlocker {
public:
    PrintBlocker(const test::TestDatabase& db, int codes);
    void release() { tx_.rollback(); }
    void commit() { tx_.commit(); }

private:
    firebird::Attachment attachment_;
    firebird::Transaction tx_;
};

// Calls of this server waiting in their print request, as the database sees them.
std::int64_t waitingPrintRequests(const test::TestDatabase& db);

} // namespace zelta::reliability
