#include "tests/support/EngineShutdown.h"

#include "firebird/ClientLibrary.h"

namespace zelta::test {

void shutDownEngine() {
    auto* master = firebird::master();
    Firebird::CheckStatusWrapper status(master->getStatus());
    Firebird::IProvider* dispatcher = master->getDispatcher();
    dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
    dispatcher->release();
    status.dispose();
}

} // namespace zelta::test
