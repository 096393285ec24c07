#pragma once
// What a session module may reach outside its own session: the database settings (read only),
// the control window's hand-over operations, the transport's Port, where the connection's
// events are reported, and what all sessions of a running server share: the turns at the
// database and the count of failed log-ins.

#include "session/AbandonedCalls.h"
#include "session/DatabaseEvents.h"
#include "session/DatabaseSettings.h"
#include "session/DatabaseTurns.h"
#include "session/LoginGuard.h"
#include "session/WindowOperations.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zelta::session {

struct SessionEnvironment {
    const DatabaseSettingsSource* settings = nullptr;
    WindowOperations* window = nullptr;
    std::function<std::int32_t()> transportPort;
    DatabaseEvents* databaseEvents = nullptr; // may be null; must outlive the sessions
    // Null: serverMethodsClass makes one with the default limits for each start.
    std::shared_ptr<DatabaseTurns> databaseTurns;
    // The failed log-ins of every address, shared by all sessions. Null: serverMethodsClass
    // makes one for each start.
    std::shared_ptr<LoginGuard> loginGuard;
    // Cancels the database work of calls nobody waits for. Null: serverMethodsClass makes one
    // for each start.
    std::shared_ptr<AbandonedCalls> abandonedCalls;
};

} // namespace zelta::session
