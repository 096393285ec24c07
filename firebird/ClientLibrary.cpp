/*
 * Loads Firebird's client library once per process and resolves, by exported name, every entry
 * point ClientApi holds. The ClientLibrary constructor opens the file the platform names, then
 * fills each function pointer; client() builds that object on first call and hands out its table
 * for the process's lifetime.
 */
#include "firebird/ClientLibrary.h"

#include "firebird/Error.h"
#include "platform/SharedLibrary.h"

namespace zelta::firebird {

namespace {

struct ClientLibrary {
    ClientLibrary() : library(platform::firebirdClientLibraryName()) {
        // decltype(entry) is a reference to a function pointer; stripping the reference and then
        // the pointer yields the plain function type that library.function is instantiated with.
        const auto load = [this](auto& entry, const char* name) {
            entry =
                library.function<std::remove_pointer_t<std::remove_reference_t<decltype(entry)>>>(
                    name);
        };
        load(api.attachDatabase, "isc_attach_database");
        load(api.detachDatabase, "isc_detach_database");
        load(api.startMultiple, "isc_start_multiple");
        load(api.commitTransaction, "isc_commit_transaction");
        load(api.rollbackTransaction, "isc_rollback_transaction");
        load(api.allocateStatement, "isc_dsql_allocate_statement");
        load(api.prepare, "isc_dsql_prepare");
        load(api.describe, "isc_dsql_describe");
        load(api.describeBind, "isc_dsql_describe_bind");
        load(api.sqlInfo, "isc_dsql_sql_info");
        load(api.execute, "isc_dsql_execute");
        load(api.execute2, "isc_dsql_execute2");
        load(api.fetch, "isc_dsql_fetch");
        load(api.freeStatement, "isc_dsql_free_statement");
        load(api.createBlob, "isc_create_blob2");
        load(api.openBlob, "isc_open_blob2");
        load(api.putSegment, "isc_put_segment");
        load(api.getSegment, "isc_get_segment");
        load(api.closeBlob, "isc_close_blob");
        load(api.blobInfo, "isc_blob_info");
        load(api.sqlCode, "isc_sqlcode");
        load(api.sqlState, "fb_sqlstate");
        load(api.interpret, "fb_interpret");
        load(api.cancelOperation, "fb_cancel_operation");
        load(api.shutdown, "fb_shutdown");
    }

    platform::SharedLibrary library;
    // Value-initialised, so every pointer is null until its load.
    ClientApi api{};
};

} // namespace

const ClientApi& client() {
    // Never unloaded: the engine's threads and exit handlers live in it until the process ends.
    static const ClientLibrary* const library = [] {
        // If this throws, the static stays uninitialised, so the next call tries loading again.
        try {
            return new ClientLibrary;
        } catch (const platform::SharedLibraryError& e) {
            // Empty SQLSTATE, SQL code 0 and no codes, so gdsCode() reports 0.
            throw DatabaseError(e.what(), "", 0, {});
        }
    }();
    return library->api;
}

} // namespace zelta::firebird
