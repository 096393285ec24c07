#pragma once
// The status object of one Firebird call, and Firebird errors as DatabaseError.

#include "firebird/Error.h"

#include <firebird/Interface.h>

namespace zelta::firebird {

class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // What every Firebird call takes.
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool failed() const { return wrapper_.hasData(); }
    // Throws the DatabaseError for a failed call, then makes the status ready for the next one.
    void check();

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Firebird's own formatted message, SQLSTATE, SQLCODE and first error code.
DatabaseError toDatabaseError(Firebird::IStatus* status);

} // namespace zelta::firebird
