#include "bench/load/InProcessServer.h"

#include "session/ServerMethods.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace zelta::bench {

namespace {

// Loads the settings from a Config.ini that exists only for the moment it is read.
void loadSettings(app::SharedSettings& settings, const DatabaseTarget& database) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelta-load-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Could not make a temporary folder for the server's settings in " +
                                 std::filesystem::temp_directory_path().string());
    const std::filesystem::path folder = pattern;
    struct Remove {
        const std::filesystem::path& folder;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove{folder};
    const auto file = folder / "Config.ini";
    {
        std::ofstream ini(file);
        ini << "[IPSERV]\nIP=127.0.0.1\nSERVIDOR=" << database.path << "\n";
        if (!database.password.empty())
            ini << "SENHA=" << database.password << "\n";
        if (!ini)
            throw std::runtime_error("Could not write " + file.string());
    }
    settings.load(file);
}

} // namespace

InProcessServer::InProcessServer(const DatabaseTarget& database, std::uint16_t port,
                                 std::optional<std::size_t> databaseTurns) {
    loadSettings(settings_, database);
    std::shared_ptr<session::DatabaseTurns> turns;
    if (databaseTurns) {
        auto limits = session::DatabaseTurns::defaultLimits();
        if (*databaseTurns == 0)
            limits = {SIZE_MAX, std::chrono::hours(24)};
        else
            limits.running = *databaseTurns;
        turns = std::make_shared<session::DatabaseTurns>(limits);
    }
    server::ContainerOptions options;
    options.port = port;
    options.autoStart = false;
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
