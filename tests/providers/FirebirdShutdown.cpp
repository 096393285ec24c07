// Shuts the embedded Firebird engine down once every test has run, before the process exits:
// engine threads still winding down at exit can make the leak checker's stop-the-world crash.

#include <firebird/Interface.h>
#include <gtest/gtest.h>

namespace {

class FirebirdShutdown : public ::testing::Environment {
public:
    void TearDown() override {
        auto* master = Firebird::fb_get_master_interface();
        Firebird::CheckStatusWrapper status(master->getStatus());
        Firebird::IProvider* dispatcher = master->getDispatcher();
        dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
        dispatcher->release();
        status.dispose();
    }
};

[[maybe_unused]] ::testing::Environment* const shutdown =
    ::testing::AddGlobalTestEnvironment(new FirebirdShutdown);

} // namespace
