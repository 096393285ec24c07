#pragma once
// The version information built into an executable: on Linux the block of "Key=Value" strings
// that linux/VersionBlock.cpp puts into an ELF section of its own (Linux executables have no
// version resource), on Windows the string table of its VERSIONINFO resource.

#include <filesystem>
#include <map>
#include <string>

namespace zelta::platform {

// The strings of the executable's version information ("FileVersion", "ProductName"...);
// empty when it has none, or cannot be read.
std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable);

} // namespace zelta::platform
