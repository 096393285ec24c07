/*
 * Shuts down the Firebird client's engine at once, reporting the application as stopped.
 */
#include "tests/support/EngineShutdown.h"

#include "firebird/ClientLibrary.h"

namespace zelta::test {

void shutDownEngine() {
    firebird::client().shutdown(0, fb_shutrsn_app_stopped);
}

} // namespace zelta::test
