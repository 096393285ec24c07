#pragma once
// Firebird's client library (libfbclient.so.2, fbclient.dll), loaded at run time on first use
// and kept for the rest of the process: a machine without it runs the program, and the first
// attachment says which file is missing.
//
// Only the classic entry points are used, those that every client library since Firebird 2.5
// exports: a restaurant's database often still runs on 2.5, with 2.5's client installed beside
// the suite, and a newer client reaches an older server through the same calls.

#include <ibase.h>

namespace zelta::firebird {

// The entry points this layer calls, each with the exact type ibase.h declares (on 32-bit
// Windows that includes their calling convention).
struct ClientApi {
    decltype(isc_attach_database)* attachDatabase;
    decltype(isc_detach_database)* detachDatabase;
    decltype(isc_start_multiple)* startMultiple;
    decltype(isc_commit_transaction)* commitTransaction;
    decltype(isc_rollback_transaction)* rollbackTransaction;
    decltype(isc_dsql_allocate_statement)* allocateStatement;
    decltype(isc_dsql_prepare)* prepare;
    decltype(isc_dsql_describe)* describe;
    decltype(isc_dsql_describe_bind)* describeBind;
    decltype(isc_dsql_sql_info)* sqlInfo;
    decltype(isc_dsql_execute)* execute;
    decltype(isc_dsql_execute2)* execute2;
    decltype(isc_dsql_fetch)* fetch;
    decltype(isc_dsql_free_statement)* freeStatement;
    decltype(isc_create_blob2)* createBlob;
    decltype(isc_open_blob2)* openBlob;
    decltype(isc_put_segment)* putSegment;
    decltype(isc_get_segment)* getSegment;
    decltype(isc_close_blob)* closeBlob;
    decltype(isc_blob_info)* blobInfo;
    decltype(isc_sqlcode)* sqlCode;
    decltype(fb_sqlstate)* sqlState;
    decltype(fb_interpret)* interpret;
    decltype(fb_cancel_operation)* cancelOperation;
    decltype(fb_shutdown)* shutdown;
};

// The loaded library's entry points. Throws DatabaseError naming the library's file when it
// cannot be loaded, or the entry point it lacks.
const ClientApi& client();

} // namespace zelta::firebird
