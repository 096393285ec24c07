// libFuzzer entry: raw bytes of a connection through framing, JSON, argument conversion and the
// session class's methods and packets, on a real database. Any crash, sanitizer report or
// unsound reply stops the run with the input that caused it.

#include "tests/fuzz/RequestHarness.h"
#include "tests/support/EngineShutdown.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One database and catalogue for the whole run; each input is a session of its own. libFuzzer
// ends the run with exit(): the database is closed and the engine shut down then, so that no
// engine thread is left to the exit handlers.
class FuzzRun {
public:
    ~FuzzRun() {
        harness_.reset();
        zelta::test::shutDownEngine();
    }
    zelta::fuzz::RequestHarness& harness() { return *harness_; }

private:
    std::unique_ptr<zelta::fuzz::RequestHarness> harness_ =
        std::make_unique<zelta::fuzz::RequestHarness>();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzRun run;
    const auto problems = run.harness().run({reinterpret_cast<const char*>(data), size});
    for (const auto& p : problems)
        std::fprintf(stderr, "unsound reply: %s\n", p.c_str());
    if (!problems.empty())
        std::abort();
    return 0;
}
