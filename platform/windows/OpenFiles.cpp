#include "platform/OpenFiles.h"

namespace zelta::platform {

// Windows sets no per-process limit on sockets; the C library's limit on its own files
// (_setmaxstdio) is not what the server's connections use.
std::size_t raiseOpenFileLimit() noexcept {
    return unlimitedOpenFiles;
}

std::size_t openFileLimit() noexcept {
    return unlimitedOpenFiles;
}

} // namespace zelta::platform
