#pragma once
// The status vectors that Firebird's calls fill, and Firebird errors as DatabaseError.

#include "firebird/Error.h"

#include <ibase.h>

#include <vector>

namespace zelta::firebird {

// One call's status vector.
class Status {
public:
    ISC_STATUS* get() { return vector_; }
    const ISC_STATUS* get() const { return vector_; }
    bool failed() const { return vector_[0] == isc_arg_gds && vector_[1] != 0; }
    // The call's first error code, 0 when it succeeded.
    ISC_STATUS code() const { return failed() ? vector_[1] : 0; }
    // Throws the DatabaseError of a failed call.
    void check() const;

private:
    ISC_STATUS_ARRAY vector_{};
};

// Calls a client entry point that takes a status vector first, and throws its error: no
// failure can go unchecked.
template <typename Function, typename... Args> void call(Function* function, Args... args) {
    Status status;
    function(status.get(), args...);
    status.check();
}

// Firebird's own formatted message, SQLSTATE, SQLCODE and error codes.
DatabaseError toDatabaseError(const ISC_STATUS* vector);
// The error codes (isc_arg_gds values) of a status vector, in order.
std::vector<long> errorCodes(const ISC_STATUS* vector);

} // namespace zelta::firebird
