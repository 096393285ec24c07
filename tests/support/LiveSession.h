#pragma once
// What a session module needs from the running program, for the tests that make sessions
// in-process: database settings naming a test database, the recording window, and the port the
// transport holds. The sessions made from it must end before it does.

#include "session/DatabaseSettings.h"
#include "session/ServerMethods.h"
#include "session/SessionEnvironment.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestDatabase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zelta::test {

class LiveSession {
public:
    // Settings naming `database`, as a loaded Config.ini would.
    explicit LiveSession(const TestDatabase& database)
        : settings({database.path(), database.password()}) {}
    // Settings not loaded yet.
    LiveSession() = default;
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The environment of a session; its port is `port` unless the server that runs the
    // sessions reports its own (a container's, read at each call).
    session::SessionEnvironment environment(std::function<std::int32_t()> transportPort = {}) {
        session::SessionEnvironment env;
        env.settings = &settings;
        env.window = &window;
        env.transportPort = transportPort
                                ? std::move(transportPort)
                                : std::function<std::int32_t()>([this] { return port.load(); });
        return env;
    }
    // A module as the server makes one for each terminal's session.
    std::unique_ptr<session::TServerMethods1> module() {
        return std::make_unique<session::TServerMethods1>(environment());
    }

    session::FixedDatabaseSettings settings;
    RecordingWindow window;
    std::atomic<std::int32_t> port = 211;
};

} // namespace zelta::test
