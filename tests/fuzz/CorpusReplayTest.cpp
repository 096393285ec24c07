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

// directory_iterator gives no fixed order, so sorting keeps replay order and failure traces the
// same on each run; subfolders and other non-regular entries are skipped.
std::vector<fs::path> inputs(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode hands the bytes over unchanged, including line feeds and input that is not UTF-8.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FuzzCorpus, EverySeedAndRegressionGetsSoundReplies) {
    RequestHarness harness;
    std::size_t replayed = 0;
    // A folder missing under ZELTA_FUZZ_DIR makes directory_iterator throw, which fails the test.
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& file : inputs(fs::path(ZELTA_FUZZ_DIR) / folder)) {
            SCOPED_TRACE(file.string());
            // run returns the problems found in every reply to the input; only an empty list
            // passes.
            EXPECT_EQ(harness.run(contents(file)), std::vector<std::string>{});
            ++replayed;
        }
    }
    // Guards against passing vacuously when both folders are empty.
    EXPECT_GT(replayed, 0u) << "the corpus is missing";
}

// The fuzzer is only as good as its judgement of a reply.
TEST(FuzzCorpus, AnUnsoundReplyIsNoticed) {
    // Each malformed reply is paired with a fragment of the one problem message replyProblems must
    // give for it.
    const std::vector<std::pair<std::string, std::string>> unsound = {
        {R"({"jsonrpc":"2.0","id":1,"result":null})", "does not end its line"},
        {"{\"jsonrpc\":\"2.0\",\n\"id\":1,\"result\":null}\n", "line feed inside"},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"\xff\"}\n", "not JSON"},
        {"[]\n", "empty batch"},
        {"7\n", "not an object"},
        {R"({"id":1,"result":null})"
         "\n",
         "\"jsonrpc\""},
        {R"({"jsonrpc":"2.0","id":[1],"result":null})"
         "\n",
         "valid id"},
        {R"({"jsonrpc":"2.0","id":1})"
         "\n",
         "neither or both"},
        {R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":-32000,"message":"x","data":{"method":"m"}}})"
         "\n",
         "neither or both"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"x","data":{"method":"m"}}})"
         "\n",
         "unknown code"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"","data":{"method":"m"}}})"
         "\n",
         "without a message"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})"
         "\n",
         "without data"},
    };
    for (const auto& [reply, problem] : unsound) {
        SCOPED_TRACE(reply);
        const auto found = replyProblems(reply);
        // Exactly one problem is required, so a checker that stops early or reports twice also
        // fails.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find(problem), std::string::npos) << found[0];
    }
    // A sound batch, with a string id, a null id with a parse-error code, and error data, must
    // yield no problem.
    EXPECT_EQ(
        replyProblems(
            R"([{"jsonrpc":"2.0","id":"a","result":{"x":[1]}},)"
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"m","data":{"byte":1}}}])"
            "\n"),
        std::vector<std::string>{});
    EXPECT_EQ(replyProblems(""), std::vector<std::string>{}); // a notification's
}

} // namespace
} // namespace zelta::fuzz
