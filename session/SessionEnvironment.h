#pragma once
// What a session module may reach outside its own session: the shared settings (read only),
// the control window's hand-over operations, the transport's Port, and where the
// connection's events are reported.

#include "app/Settings.h"
#include "session/DatabaseEvents.h"
#include "session/WindowOperations.h"

#include <cstdint>
#include <functional>

namespace zelta::session {

struct SessionEnvironment {
    const app::SharedSettings* settings = nullptr;
    WindowOperations* window = nullptr;
    std::function<std::int32_t()> transportPort;
    DatabaseEvents* databaseEvents = nullptr; // may be null; must outlive the sessions
};

} // namespace zelta::session
