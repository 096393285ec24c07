#pragma once
// The status objects that Firebird calls take, and Firebird errors as DatabaseError.

#include "firebird/Error.h"

#include <firebird/Interface.h>

namespace zelta::firebird {

// For every call whose failure is an error: the call throws the database's error as it returns
// (Firebird's interfaces ask their status type after each call), so none can go unchecked. The
// failure is cleared before the throw.
class CheckedStatus : public Firebird::BaseStatusWrapper<CheckedStatus> {
public:
    CheckedStatus();
    ~CheckedStatus();
    CheckedStatus(const CheckedStatus&) = delete;
    CheckedStatus& operator=(const CheckedStatus&) = delete;

    static void checkException(CheckedStatus* status);
};

// For the calls of a destructor, whose failure is noted and otherwise let go.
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
