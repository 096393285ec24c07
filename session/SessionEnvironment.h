#pragma once
// What a session module may reach outside its own session: the database settings (read only),
// the control window's hand-over operations, and the transport's Port.

#include "session/DatabaseSettings.h"
#include "session/WindowOperations.h"

#include <cstdint>
#include <functional>

namespace zelta::session {

struct SessionEnvironment {
    const DatabaseSettingsSource* settings = nullptr;
    WindowOperations* window = nullptr;
    std::function<std::int32_t()> transportPort;
};

} // namespace zelta::session
