/*
 * Raises the soft limit on open descriptors to the hard limit and reports the soft limit, with
 * unlimitedOpenFiles standing for no limit.
 */
#include "platform/OpenFiles.h"

#include <sys/resource.h>

namespace zelta::platform {

namespace {

std::size_t asLimit(rlim_t value) {
    return value == RLIM_INFINITY ? unlimitedOpenFiles : static_cast<std::size_t>(value);
}

} // namespace

std::size_t raiseOpenFileLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return openFileLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Only an infinite hard limit gets a second try; a refused finite raise leaves the old
        // soft limit, which the final openFileLimit() then reports.
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            // Some systems refuse an infinite soft limit for files: take the kernel's bound.
            raised.rlim_cur = 1024 * 1024;
            ::setrlimit(RLIMIT_NOFILE, &raised);
        }
    }
    return openFileLimit();
}

std::size_t openFileLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return unlimitedOpenFiles;
    return asLimit(limit.rlim_cur);
}

} // namespace zelta::platform
