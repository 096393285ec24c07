#include "platform/EngineLockFolder.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace zelta::platform {

std::optional<std::filesystem::path> unusableEngineLockFolder(const std::string& database) {
    // A remote database ("host:path", "host/port:path") is the Firebird server's business.
    if (database.empty() || database.front() != '/')
        return std::nullopt;
    const char* configured = std::getenv("FIREBIRD_LOCK");
    std::filesystem::path folder =
        configured && *configured ? configured : "/tmp/firebird"; // the engine's default
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt; // the engine makes it
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return std::nullopt;
    return folder;
}

} // namespace zelta::platform
