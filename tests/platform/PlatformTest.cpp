// The platform layer's answers on the system the tests run on.

#include "platform/Executable.h"
#include "platform/NetworkAddresses.h"
#include "platform/SharedLibrary.h"
#include "platform/VersionStrings.h"

#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace platform = zelta::platform;

namespace {

// Substring test, so the error checks below accept a message that carries more text around the
// expected phrase.
bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The stem drops any extension, so the same name check holds for "platform_tests" on Linux and
// "platform_tests.exe" on Windows.
TEST(Executable, IsThisTestProgram) {
    const auto path = platform::executablePath();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(path.stem(), "platform_tests");
    EXPECT_GT(platform::processId(), 0);
    const auto system = platform::systemName();
    EXPECT_TRUE(system == "Linux" || system == "Windows") << system;
}

// ZELTA_EXPECTED_VERSION comes from the build; operator[] yields an empty string for a name the
// file lacks, so a missing entry fails the comparison rather than throwing.
TEST(VersionStrings, ReadsTheVersionBuiltIntoThisProgram) {
    auto strings = platform::readVersionStrings(platform::executablePath());
    EXPECT_EQ(strings["FileVersion"], ZELTA_EXPECTED_VERSION);
    EXPECT_EQ(strings["ProductVersion"], ZELTA_EXPECTED_VERSION);
    EXPECT_EQ(strings["ProductName"], "ZeltaMobileServer");
    EXPECT_EQ(strings["CompanyName"], "Zelta");
}

TEST(VersionStrings, NoneInFilesWithout) {
    const auto dir = std::filesystem::path(testing::TempDir());
    const auto garbage = dir / "zelta-not-an-executable";
    // The literal is split because a hex escape swallows every hex digit after it: written as one
    // string, "\x7fELF" would read E and F into the escape. The file starts like an executable
    // header and then ends.
    std::ofstream(garbage, std::ios::binary) << "\x7f"
                                                "ELF MZ but nothing more";
    // Both a truncated file and a path that does not exist must give an empty result, not an
    // exception.
    for (const auto& file : {garbage, dir / "zelta-no-such-program"})
        EXPECT_TRUE(platform::readVersionStrings(file).empty()) << file;
    std::filesystem::remove(garbage);
}

TEST(SharedLibrary, AMissingFileIsNamed) {
    try {
        platform::SharedLibrary library("zelta-no-such-library-0");
        FAIL() << "loaded a library that does not exist";
    } catch (const platform::SharedLibraryError& e) {
        EXPECT_TRUE(mentions(e.what(), "Cannot load zelta-no-such-library-0")) << e.what();
    }
}

// The client library's name is per platform; when it cannot be loaded, the message is still
// checked and the test is skipped.
TEST(SharedLibrary, FirebirdsClient) {
    const std::string file = platform::firebirdClientLibraryName();
    EXPECT_TRUE(file == "libfbclient.so.2" || file == "fbclient.dll") << file;
    std::unique_ptr<platform::SharedLibrary> library;
    try {
        library = std::make_unique<platform::SharedLibrary>(file);
    } catch (const platform::SharedLibraryError& e) {
        // Wine has no Firebird; what the program would say then is what counts.
        EXPECT_TRUE(mentions(e.what(), "Cannot load " + file)) << e.what();
        // GTEST_SKIP returns from the test body, so the null library below is never dereferenced.
        GTEST_SKIP() << e.what();
    }
    // A known export comes back as a non-null pointer; an unknown one throws an error naming both
    // the library file and the function.
    EXPECT_NE(library->function<void*()>("isc_attach_database"), nullptr);
    try {
        library->function<void()>("zelta_no_such_function");
        FAIL() << "found a function that does not exist";
    } catch (const platform::SharedLibraryError& e) {
        EXPECT_TRUE(mentions(e.what(), file + " has no function zelta_no_such_function"))
            << e.what();
    }
}

// Parsing and printing the address again must give the same text, so only the plain dotted form of
// four decimal numbers passes.
TEST(NetworkAddresses, AnIPv4AddressOrNone) {
    const auto address = platform::firstIPv4Address();
    if (address.empty())
        return; // a machine, or a network namespace, with nothing but the loopback
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address_v4(address, error);
    EXPECT_TRUE(!error && parsed.to_string() == address) << address; // four decimal numbers
    EXPECT_NE(address, "127.0.0.1");
}

} // namespace
