#pragma once
// The figures of a load run: a table for people and one JSON line for scripts (the plot).

#include "bench/load/DatabaseCheck.h"
#include "bench/load/LoadRun.h"

#include <optional>
#include <ostream>
#include <string>

namespace zelta::bench {

void printLoadReport(std::ostream& out, const LoadOptions& options, const std::string& mix,
                     const LoadResult& result, const std::optional<CheckResult>& check);

std::string loadJson(const LoadOptions& options, const std::string& mix, const LoadResult& result,
                     const std::optional<CheckResult>& check);

} // namespace zelta::bench
