// Every seed of the fuzzer and every input that once broke the server, replayed through the
// same request path on every test run.

#include "tests/fuzz/RequestHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelta::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FuzzCorpus, EverySeedAndRegressionGetsSoundReplies) {
    RequestHarness harness;
    std::size_t replayed = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& file : inputs(fs::path(ZELTA_FUZZ_DIR) / folder)) {
            SCOPED_TRACE(file.string());
            EXPECT_EQ(harness.run(contents(file)), std::vector<std::string>{});
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "the corpus is missing";
}

} // namespace
} // namespace zelta::fuzz
