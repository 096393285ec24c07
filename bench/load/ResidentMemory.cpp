/*
 * Reads the VmRSS line of a process's /proc status file and returns its number, in the kB the
 * kernel gives; an unreadable file or a missing or malformed line gives nothing.
 */
#include "bench/load/ResidentMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zelta::bench {

std::optional<std::int64_t> residentKiB(int pid) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("VmRSS:"))
            continue;
        std::istringstream fields(line.substr(6));
        std::int64_t kib = 0;
        if (fields >> kib)
            return kib;
    }
    return std::nullopt;
}

} // namespace zelta::bench
