#pragma once
// The version information built into the program's executable. Linux executables have no
// version resource, so the program carries a block of "Key=Value" strings in an ELF section
// of its own (see VersionBlock.cpp) and reads it back from the executable file.

#include <filesystem>
#include <map>
#include <string>

namespace zelta::app {

inline constexpr char versionSectionName[] = ".zelta_version";
inline constexpr char versionBlockMagic[] = "ZeltaVersionInfo/1";
inline constexpr char versionNotAvailable[] = "Value Not Available";

// The strings of the version block of an ELF executable; empty when the file has no block
// (or cannot be read, or is no 64-bit little-endian ELF file).
std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable);

// The "FileVersion" string of the executable, or "Value Not Available".
std::string fileVersion(const std::filesystem::path& executable);

} // namespace zelta::app
