#pragma once
// Whether Firebird's engine inside this process can keep its lock files.

#include <filesystem>
#include <optional>
#include <string>

namespace zelta::platform {

// Where `database` names a local file (Firebird's engine opens it inside this process): the
// engine's lock folder (FIREBIRD_LOCK, or /tmp/firebird) when it exists and this account may
// not write it, so that every attachment would fail ("operating system directive access
// failed"). Nothing otherwise, and nothing on Windows, where the engine's lock files live in a
// folder every account may write.
std::optional<std::filesystem::path> unusableEngineLockFolder(const std::string& database);

} // namespace zelta::platform
