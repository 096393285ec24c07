#pragma once
// After a load run: is every item the terminals added in the database exactly once, on the
// table it was added to, with exactly one print request for it, and nothing of what was
// refused? Reads the rows through an attachment of its own.

#include "bench/load/WaiterFlow.h"
#include "firebird/Attachment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelta::bench {

struct CheckResult {
    std::uint64_t itemsExpected = 0;  // added, as the replies said
    std::uint64_t itemsFound = 0;     // of those, present once on their table
    std::uint64_t itemsUncertain = 0; // no reply came: present at most once
    std::uint64_t printsExpected = 0;
    std::uint64_t printsFound = 0;
    std::vector<std::string> faults; // missing, twice, on the wrong table, refused yet present

    bool passed() const { return faults.empty(); }
};

CheckResult checkDatabase(const firebird::AttachmentParams& database, const std::string& run,
                          const std::vector<Ledger>& ledgers);

} // namespace zelta::bench
