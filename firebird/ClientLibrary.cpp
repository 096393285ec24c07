#include "firebird/ClientLibrary.h"

#include "firebird/Error.h"
#include "platform/SharedLibrary.h"

#include <memory>

namespace zelta::firebird {

namespace {

struct ClientLibrary {
    ClientLibrary()
        : library(platform::firebirdClientLibraryName()),
          master(library.function<decltype(Firebird::fb_get_master_interface)>(
              "fb_get_master_interface")()),
          sqlCode(library.function<decltype(isc_sqlcode)>("isc_sqlcode")),
          sqlState(library.function<decltype(fb_sqlstate)>("fb_sqlstate")) {}

    platform::SharedLibrary library;
    Firebird::IMaster* const master;
    decltype(isc_sqlcode)* const sqlCode;
    decltype(fb_sqlstate)* const sqlState;
};

const ClientLibrary& clientLibrary() {
    // Never unloaded: the engine's threads and exit handlers live in it until the process ends.
    static const ClientLibrary* const library = [] {
        try {
            return new ClientLibrary;
        } catch (const platform::SharedLibraryError& e) {
            throw DatabaseError(e.what(), "", 0, {});
        }
    }();
    return *library;
}

} // namespace

Firebird::IMaster* master() {
    return clientLibrary().master;
}

int sqlCode(const ISC_STATUS* vector) {
    return static_cast<int>(clientLibrary().sqlCode(vector));
}

void sqlState(char (&state)[6], const ISC_STATUS* vector) {
    clientLibrary().sqlState(state, vector);
}

} // namespace zelta::firebird
