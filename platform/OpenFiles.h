#pragma once
// How many files and sockets the program may hold open at once.

#include <cstddef>

namespace zelta::platform {

// What "no limit the program needs to care about" is reported as.
constexpr std::size_t unlimitedOpenFiles = static_cast<std::size_t>(-1);

// Raises the limit on open files to the most the system allows the process (on Linux the
// soft limit to the hard one: a desktop session starts programs at 1,024, which a thousand
// terminals' sockets would pass). Returns the limit in force afterwards. Never fails: a limit
// that cannot be raised stays as it was.
std::size_t raiseOpenFileLimit() noexcept;

// The limit in force now.
std::size_t openFileLimit() noexcept;

} // namespace zelta::platform
