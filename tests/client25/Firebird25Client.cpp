// A Firebird client library with the entry points of Firebird 2.5's client and nothing else:
// each one jumps to the same function of the real client (a newer one), so the program's
// database tests can run once more as they would against a restaurant's 2.5 client. A name the
// program asks for that 2.5 does not export is not found here, and that run fails.
//
// The names are the public part of Firebird's client export list (builds/posix/firebird.vers,
// fbclient.def on Windows) as Firebird 2.5 shipped it: the list of Firebird 3 without what
// Firebird 3 and later added (fb_get_master_interface, fb_get_database_handle,
// fb_get_transaction_handle, fb_get_statement_interface, fb_database_crypt_callback,
// fb_dsql_set_timeout, fb_print_blr).

#include <dlfcn.h>
#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// This X-macro list is expanded twice: with ZELTA_FORWARD it defines an exported stub and a
// pointer per name, and with ZELTA_LOAD in loadRealClient it fills each pointer from the real
// client. A name added here therefore gets both. isc_dsql_prepare is absent because it is defined
// below as a C function that logs, and listing it as well would define the symbol twice. A name
// left out is not exported by this library at all, so the program's lookup of it fails, which is
// what Client25Test checks for the Firebird 3 names.
#define FIREBIRD_25_EXPORTS(X)                                                                     \
    /* arrays */                                                                                   \
    X(isc_array_gen_sdl)                                                                           \
    X(isc_array_get_slice)                                                                         \
    X(isc_array_lookup_bounds)                                                                     \
    X(isc_array_lookup_desc)                                                                       \
    X(isc_array_put_slice)                                                                         \
    X(isc_array_set_desc)                                                                          \
    X(isc_get_slice)                                                                               \
    X(isc_put_slice)                                                                               \
    /* blobs */                                                                                    \
    X(isc_blob_default_desc)                                                                       \
    X(isc_blob_gen_bpb)                                                                            \
    X(isc_blob_info)                                                                               \
    X(isc_blob_lookup_desc)                                                                        \
    X(isc_blob_set_desc)                                                                           \
    X(isc_cancel_blob)                                                                             \
    X(isc_close_blob)                                                                              \
    X(isc_create_blob)                                                                             \
    X(isc_create_blob2)                                                                            \
    X(isc_get_segment)                                                                             \
    X(isc_open_blob)                                                                               \
    X(isc_open_blob2)                                                                              \
    X(isc_put_segment)                                                                             \
    /* databases */                                                                                \
    X(isc_attach_database)                                                                         \
    X(isc_create_database)                                                                         \
    X(isc_database_info)                                                                           \
    X(isc_detach_database)                                                                         \
    X(isc_drop_database)                                                                           \
    X(isc_expand_dpb)                                                                              \
    X(isc_modify_dpb)                                                                              \
    X(isc_version)                                                                                 \
    X(isc_get_client_major_version)                                                                \
    X(isc_get_client_minor_version)                                                                \
    X(isc_get_client_version)                                                                      \
    /* conversions */                                                                              \
    X(isc_decode_date)                                                                             \
    X(isc_decode_sql_date)                                                                         \
    X(isc_decode_sql_time)                                                                         \
    X(isc_decode_timestamp)                                                                        \
    X(isc_encode_date)                                                                             \
    X(isc_encode_sql_date)                                                                         \
    X(isc_encode_sql_time)                                                                         \
    X(isc_encode_timestamp)                                                                        \
    X(isc_portable_integer)                                                                        \
    X(isc_vax_integer)                                                                             \
    /* DSQL */                                                                                     \
    X(isc_dsql_allocate_statement)                                                                 \
    X(isc_dsql_alloc_statement2)                                                                   \
    X(isc_dsql_describe)                                                                           \
    X(isc_dsql_describe_bind)                                                                      \
    X(isc_dsql_execute)                                                                            \
    X(isc_dsql_execute2)                                                                           \
    X(isc_dsql_execute_m)                                                                          \
    X(isc_dsql_execute2_m)                                                                         \
    X(isc_dsql_execute_immediate)                                                                  \
    X(isc_dsql_exec_immed2)                                                                        \
    X(isc_dsql_execute_immediate_m)                                                                \
    X(isc_dsql_exec_immed2_m)                                                                      \
    X(isc_dsql_exec_immed3_m)                                                                      \
    X(isc_dsql_fetch)                                                                              \
    X(isc_dsql_fetch_a)                                                                            \
    X(isc_dsql_fetch_m)                                                                            \
    X(isc_dsql_finish)                                                                             \
    X(isc_dsql_free_statement)                                                                     \
    X(isc_dsql_insert)                                                                             \
    X(isc_dsql_insert_m)                                                                           \
    X(isc_dsql_prepare_m)                                                                          \
    X(isc_dsql_release)                                                                            \
    X(isc_dsql_set_cursor_name)                                                                    \
    X(isc_dsql_sql_info)                                                                           \
    /* embedded SQL */                                                                             \
    X(isc_embed_dsql_close)                                                                        \
    X(isc_embed_dsql_declare)                                                                      \
    X(isc_embed_dsql_describe)                                                                     \
    X(isc_embed_dsql_describe_bind)                                                                \
    X(isc_embed_dsql_execute)                                                                      \
    X(isc_embed_dsql_execute2)                                                                     \
    X(isc_embed_dsql_execute_immed)                                                                \
    X(isc_embed_dsql_exec_immed2)                                                                  \
    X(isc_embed_dsql_fetch)                                                                        \
    X(isc_embed_dsql_fetch_a)                                                                      \
    X(isc_embed_dsql_insert)                                                                       \
    X(isc_embed_dsql_open)                                                                         \
    X(isc_embed_dsql_open2)                                                                        \
    X(isc_embed_dsql_prepare)                                                                      \
    X(isc_embed_dsql_release)                                                                      \
    /* errors */                                                                                   \
    X(isc_interprete)                                                                              \
    X(fb_interpret)                                                                                \
    X(isc_print_sqlerror)                                                                          \
    X(isc_print_status)                                                                            \
    X(isc_sqlcode)                                                                                 \
    X(isc_sqlcode_s)                                                                               \
    X(isc_sql_interprete)                                                                          \
    X(fb_sqlstate)                                                                                 \
    /* events */                                                                                   \
    X(isc_cancel_events)                                                                           \
    X(isc_event_block)                                                                             \
    X(isc_event_counts)                                                                            \
    X(isc_que_events)                                                                              \
    X(isc_wait_for_event)                                                                          \
    /* security */                                                                                 \
    X(isc_add_user)                                                                                \
    X(isc_delete_user)                                                                             \
    X(isc_modify_user)                                                                             \
    /* services */                                                                                 \
    X(isc_service_attach)                                                                          \
    X(isc_service_detach)                                                                          \
    X(isc_service_query)                                                                           \
    X(isc_service_start)                                                                           \
    /* transactions */                                                                             \
    X(isc_commit_retaining)                                                                        \
    X(isc_commit_transaction)                                                                      \
    X(isc_prepare_transaction)                                                                     \
    X(isc_prepare_transaction2)                                                                    \
    X(isc_rollback_retaining)                                                                      \
    X(isc_rollback_transaction)                                                                    \
    X(isc_start_multiple)                                                                          \
    X(isc_start_transaction)                                                                       \
    X(isc_transaction_info)                                                                        \
    X(fb_disconnect_transaction)                                                                   \
    /* requests and the rest */                                                                    \
    X(isc_compile_request)                                                                         \
    X(isc_compile_request2)                                                                        \
    X(isc_ddl)                                                                                     \
    X(isc_prepare)                                                                                 \
    X(isc_receive)                                                                                 \
    X(isc_reconnect_transaction)                                                                   \
    X(isc_release_request)                                                                         \
    X(isc_request_info)                                                                            \
    X(isc_seek_blob)                                                                               \
    X(isc_send)                                                                                    \
    X(isc_start_and_send)                                                                          \
    X(isc_start_request)                                                                           \
    X(isc_transact_request)                                                                        \
    X(isc_unwind_request)                                                                          \
    X(fb_cancel_operation)                                                                         \
    X(isc_close)                                                                                   \
    X(isc_declare)                                                                                 \
    X(isc_describe)                                                                                \
    X(isc_describe_bind)                                                                           \
    X(isc_execute)                                                                                 \
    X(isc_execute_immediate)                                                                       \
    X(isc_fetch)                                                                                   \
    X(isc_fetch_a)                                                                                 \
    X(isc_open)                                                                                    \
    X(BLOB_close)                                                                                  \
    X(BLOB_display)                                                                                \
    X(BLOB_dump)                                                                                   \
    X(BLOB_edit)                                                                                   \
    X(BLOB_get)                                                                                    \
    X(BLOB_load)                                                                                   \
    X(BLOB_open)                                                                                   \
    X(BLOB_put)                                                                                    \
    X(BLOB_text_dump)                                                                              \
    X(BLOB_text_load)                                                                              \
    X(Bopen)                                                                                       \
    X(fb_shutdown)                                                                                 \
    X(fb_shutdown_callback)                                                                        \
    X(fb_ping)                                                                                     \
    X(isc_ftof)                                                                                    \
    X(isc_free)                                                                                    \
    X(isc_print_blr)                                                                               \
    X(isc_qtoq)                                                                                    \
    X(isc_reset_fpe)                                                                               \
    X(isc_set_debug)                                                                               \
    X(isc_to_sqlda)                                                                                \
    X(isc_vtof)                                                                                    \
    X(isc_vtov)

// Each exported name is a jump through a pointer to the real function: the arguments, whatever
// they are, pass untouched.
#define ZELTA_FORWARD(name)                                                                        \
    extern "C" __attribute__((visibility("hidden"))) void* forward_##name;                         \
    void* forward_##name = nullptr;                                                                \
    asm(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n\tjmp *forward_" #name   \
        "(%rip)\n.size " #name ", . - " #name "\n");

// Each listed name gets two things. One is a hidden pointer forward_NAME, which the program's
// lookups cannot see and which stays null until the load-time constructor sets it. The other is a
// global assembly symbol NAME, typed as a function, whose only instruction jumps through that
// pointer with rip-relative x86-64 addressing. Being a jump rather than a call, it leaves the
// registers, the stack and the return address as the caller set them. The real function therefore
// reads the original arguments and returns straight to the caller, with no prototype needed for
// any of the names.
FIREBIRD_25_EXPORTS(ZELTA_FORWARD)

namespace {
// Holds the real client's isc_dsql_prepare, typed from ibase.h's declaration so the wrapper below
// calls it as an ordinary C function. loadRealClient sets it when this library is loaded.
decltype(isc_dsql_prepare)* realPrepare = nullptr;
} // namespace

// Every statement prepared is also written to a log of the build (ZELTA_STATEMENT_LOG), each
// followed by a NUL: the tests then check that all of them are Firebird 2.5's SQL.
extern "C" __attribute__((visibility("default"))) ISC_STATUS ISC_EXPORT isc_dsql_prepare(
    ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
    unsigned short length, const ISC_SCHAR* text, unsigned short dialect, XSQLDA* sqlda) {
    // A null text is not logged and is still passed on unchanged, so the real client alone decides
    // the result.
    if (text) {
        // A length of 0 is read as NUL-terminated text and measured with strlen. Otherwise exactly
        // length bytes are copied; for example, length 8 on "select 1 from x" logs "select 1".
        std::string entry(text, length ? length : std::strlen(text));
        // A NUL, not a line break, ends each entry, so a statement spanning several lines stays
        // one entry when the log is split.
        entry += '\0';
        // The log is opened for each statement, at the build's path. O_APPEND places every write
        // at the current end, even with several processes writing. O_CREAT lets the first
        // statement create the file with mode 0644. O_CLOEXEC keeps the descriptor out of any
        // program this process starts with exec.
        const int fd = ::open(ZELTA_STATEMENT_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // If the log cannot be opened, only the record is lost: the statement is still prepared
        // below.
        if (fd >= 0) {
            // One write: statements of tests that run at once do not interleave.
            [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
            ::close(fd);
        }
    }
    // The arguments pass to the real client unchanged and its status is returned, so callers see
    // the real prepare. Logging comes first, so statements that fail to prepare are in the log
    // too.
    return realPrepare(status, transaction, statement, length, text, dialect, sqlda);
}

namespace {

// Looks a name up in the real client's handle. A missing name prints which library lacks which
// name and aborts while loading; otherwise its forward pointer would stay null, and the stub's
// first call would jump to address zero.
void* entry(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (!found) {
        std::fprintf(stderr, "The real Firebird client %s has no %s.\n", ZELTA_REAL_FBCLIENT, name);
        std::abort();
    }
    return found;
}

// The real client is loaded for everyone (RTLD_GLOBAL), and is no dependency of this library:
// a lookup in this library (the program's) finds 2.5's names only, while the engine plugin the
// real client loads, which asks for libfbclient.so.2 by name and is given this library (the
// program loaded it by that name), finds every function it needs in the real one.
__attribute__((constructor)) void loadRealClient() {
    // This runs as a shared-library constructor, so it finishes while this library is being
    // loaded, before the program's code can call through any stub. RTLD_NOW resolves the real
    // client's own symbols at once, so a broken library fails here rather than at some later call.
    // If the library cannot be loaded, dlerror's reason is printed and the process aborts, since
    // no stub can work without it.
    void* library = dlopen(ZELTA_REAL_FBCLIENT, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "Cannot load the real Firebird client %s: %s\n", ZELTA_REAL_FBCLIENT,
                     dlerror());
        std::abort();
    }
// The name is stringized for dlsym and pasted into the pointer's name, so each stub's pointer is
// set from the real function of the same name.
#define ZELTA_LOAD(name) forward_##name = entry(library, #name);
    // This makes one assignment per listed name, in list order. realPrepare is set after them on
    // its own, because isc_dsql_prepare is not in the list.
    FIREBIRD_25_EXPORTS(ZELTA_LOAD)
    realPrepare = reinterpret_cast<decltype(isc_dsql_prepare)*>(entry(library, "isc_dsql_prepare"));
}

} // namespace
