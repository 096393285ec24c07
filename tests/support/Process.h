#pragma once
// Runs a helper program (isql-fb) for the test fixtures and collects what it prints.

#include <string>
#include <vector>

namespace zelta::test {

struct ProcessResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs `argv[0]` (searched in PATH) with `argv`, waits for it. Throws when it cannot start.
ProcessResult runProcess(const std::vector<std::string>& argv);

} // namespace zelta::test
