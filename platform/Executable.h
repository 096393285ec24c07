#pragma once
// The running program: its executable file, its process number, the system it runs on.

#include <filesystem>
#include <string>

namespace zelta::platform {

// The full path of the running program's executable. Throws std::filesystem::filesystem_error
// when the system cannot tell.
std::filesystem::path executablePath();

// The number of this process, as the system's tools show it.
long processId();

// The number of threads the process runs now.
std::size_t threadCount();

// The name of the operating system: "Linux", "Windows".
std::string systemName();

} // namespace zelta::platform
