/*
 * Reads the running process's facts from /proc and uname: the path of its executable, its id, how
 * many threads it has and the kernel's name.
 */
#include "platform/Executable.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace zelta::platform {

std::filesystem::path executablePath() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::filesystem::filesystem_error("Cannot find the program's own executable",
                                                "/proc/self/exe", error);
    return exe;
}

long processId() {
    return static_cast<long>(::getpid());
}

// Counts the entries of /proc/self/task, one for each thread of the process at that moment.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::string systemName() {
    utsname u{};
    if (uname(&u) != 0)
        return "Unknown";
    return u.sysname;
}

} // namespace zelta::platform
