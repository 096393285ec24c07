#pragma once
// Files the program writes that others on the machine must not read.

#include <filesystem>

namespace zelta::platform {

// Creates `file` when it is missing, readable and writable by its owner and readable by its
// group (0640, less if the process's umask says so), and takes from an existing file every
// permission beyond those. Best effort: a file that cannot be made or changed is left as it
// is, and the caller's own open reports the trouble. On Windows the file takes the folder's
// access rules, as every file there does.
void restrictToOwnerAndGroup(const std::filesystem::path& file) noexcept;

} // namespace zelta::platform
