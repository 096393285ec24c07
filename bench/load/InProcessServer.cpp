/*
 * Builds a session server inside this process. The constructor sets optional database turn limits,
 * then makes a container whose factory gives every session an environment pointing at this
 * object's settings and window, and starts the container.
 */
#include "bench/load/InProcessServer.h"

#include "session/ServerClass.h"

#include <cstdint>
#include <stdexcept>

namespace zelta::bench {

InProcessServer::InProcessServer(const DatabaseTarget& database, std::uint16_t port,
                                 std::optional<std::size_t> databaseTurns,
                                 const std::filesystem::path& journal)
    : settings_({database.path, database.password}) {
    std::shared_ptr<session::DatabaseTurns> turns;
    if (databaseTurns) {
        auto limits = session::DatabaseTurns::defaultLimits();
        // Zero means no limit: SIZE_MAX running at once, with a 24-hour second field in place of
        // the defaults. Any other count replaces only the running limit.
        if (*databaseTurns == 0)
            limits = {SIZE_MAX, std::chrono::hours(24)};
        else
            limits.running = *databaseTurns;
        turns = std::make_shared<session::DatabaseTurns>(limits);
    }
    server::ContainerOptions options;
    options.port = port;
    // The container is started by hand at the end, after container_ is assigned, because the
    // factory reads container_ whenever it builds a session.
    options.autoStart = false;
    options.idempotency.journal = journal;
    container_ = std::make_unique<server::ServerContainer>(
        [this, turns] {
            session::SessionEnvironment env;
            env.databaseTurns = turns;
            env.settings = &settings_;
            env.window = &window_;
            // The container itself: the pointer is null while its destructor ends the sessions.
            env.transportPort = [server = container_.get()] { return server->port(); };
            return session::serverMethodsClass(env);
        },
        options);
    container_->start();
}

InProcessServer::~InProcessServer() = default;

} // namespace zelta::bench
