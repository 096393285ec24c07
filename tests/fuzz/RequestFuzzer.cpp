// libFuzzer entry: raw bytes of a connection through framing, JSON, argument conversion and the
// session class's methods and packets, on a real database. Any crash, sanitizer report or
// unsound reply stops the run with the input that caused it.

#include "tests/fuzz/RequestHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One database and catalogue for the whole run; each input is a session of its own.
    static zelta::fuzz::RequestHarness harness;
    const auto problems = harness.run({reinterpret_cast<const char*>(data), size});
    for (const auto& p : problems)
        std::fprintf(stderr, "unsound reply: %s\n", p.c_str());
    if (!problems.empty())
        std::abort();
    return 0;
}
