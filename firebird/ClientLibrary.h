#pragma once
// Firebird's client library (libfbclient.so.2, fbclient.dll), loaded at run time on first use
// and kept for the rest of the process: a machine without it runs the program, and the first
// attachment says which file is missing.

#include <firebird/Interface.h>
#include <ibase.h>

namespace zelta::firebird {

// Firebird's entry point to its interfaces. Throws DatabaseError naming the library's file when
// it cannot be loaded.
Firebird::IMaster* master();

// The SQLCODE and SQLSTATE of a status vector (isc_sqlcode, fb_sqlstate).
int sqlCode(const ISC_STATUS* vector);
void sqlState(char (&state)[6], const ISC_STATUS* vector);

} // namespace zelta::firebird
