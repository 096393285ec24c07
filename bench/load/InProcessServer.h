#pragma once
// The server with the real session class, started inside the load driver on a database of the
// caller's choice, without the control window. The database settings are given in code: no
// Config.ini is written (it would hold the database password).

#include "server/ServerContainer.h"
#include "session/DatabaseSettings.h"
#include "session/WindowOperations.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zelta::bench {

struct DatabaseTarget {
    std::string path;     // SERVIDOR: a file (embedded engine) or host:path (a Firebird server)
    std::string password; // the database user's password; empty for the embedded engine
};

class InProcessServer {
public:
    // Listens on `port` (0: any free port) on every address. `databaseTurns`: how many
    // sessions run database work at once; nullopt: the server's default; 0: no limit (the
    // server as it was before the turns, for comparisons).
    // `journal`: where the kept replies of keyed calls are journaled (empty: memory only).
    InProcessServer(const DatabaseTarget& database, std::uint16_t port,
                    std::optional<std::size_t> databaseTurns = std::nullopt,
                    const std::filesystem::path& journal = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    std::uint16_t port() const { return container_->listeningPort(); }

private:
    // Sessions set the caption and may show messages: nobody looks here.
    class NoWindow : public session::WindowOperations {
    public:
        void setCaption(const std::string&) override {}
        void showMessage(const std::string&, session::MessageIcon, const std::string&) override {}
        void requestTerminate() override {}
    };

    session::FixedDatabaseSettings settings_;
    NoWindow window_;
    std::unique_ptr<server::ServerContainer> container_;
};

} // namespace zelta::bench
