#pragma once
// Runs the built zelta-term as a subprocess with the given arguments and standard input.

#include <string>
#include <vector>

namespace zelta::client::test {

struct TermResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

TermResult runTerm(const std::vector<std::string>& args, const std::string& input = {});

} // namespace zelta::client::test
