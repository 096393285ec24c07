#pragma once
// The version information built into the program's executable (platform/VersionStrings.h: an
// ELF section of its own on Linux, the VERSIONINFO resource on Windows).

#include <filesystem>
#include <map>
#include <string>

namespace zelta::app {

inline constexpr char versionNotAvailable[] = "Value Not Available";

// The strings of the executable's version information; empty when it has none (or cannot be
// read).
std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable);

// The "FileVersion" string of the executable, or "Value Not Available".
std::string fileVersion(const std::filesystem::path& executable);

// The "FileVersion" string of the running program's own executable.
std::string ownFileVersion();

} // namespace zelta::app
