#pragma once
// The resident memory of a process as the kernel counts it (VmRSS in /proc/PID/status).

#include <cstdint>
#include <optional>

namespace zelta::bench {

// KiB resident, or nothing when the process is gone or not readable. `pid` 0: this process.
std::optional<std::int64_t> residentKiB(int pid);

} // namespace zelta::bench
