// The embedded engine at the end of a test process: shut down once every test has run, before
// the process exits, and the leak checker told how to live with its plugins (below).

#include "tests/support/EngineShutdown.h"

#include <gtest/gtest.h>

namespace {

class FirebirdShutdown : public ::testing::Environment {
public:
    void TearDown() override { zelta::test::shutDownEngine(); }
};

[[maybe_unused]] ::testing::Environment* const shutdown =
    ::testing::AddGlobalTestEnvironment(new FirebirdShutdown);

} // namespace

// The engine's plugins use dynamic thread-local storage and are unloaded at shutdown; the leak
// checker then follows the main thread's stale record of that storage and crashes. Not tracking
// dynamic TLS avoids that; static TLS, stacks and registers are still scanned.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
