// The program's parts that need no window: the port text, the error box texts, the version
// information and the theme lookup.

#include "app/ControlPanel.h"
#include "app/IntegerText.h"
#include "app/StartupFailure.h"
#include "app/VersionInfo.h"
#include "app/qt/Theme.h"
#include "server/Listener.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <boost/asio/error.hpp>

#include <cstdint>
#include <fstream>
#include <new>
#include <optional>
#include <string>

namespace {

using zelta::app::parseInteger;

// One parser case: the text as typed and the value expected, where std::nullopt means the text
// must be refused.
struct IntegerCase {
    std::string text;
    std::optional<std::int32_t> value;
};

class PortTextTest : public testing::TestWithParam<IntegerCase> {};

// The text is quoted in the failure message so that leading and trailing spaces show, which
// several cases turn on.
TEST_P(PortTextTest, Converts) {
    EXPECT_EQ(parseInteger(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// The cases fix the accepted forms. Leading spaces and a plus sign are allowed, but a trailing
// space or a tab is not. "$", "x", "X", "0x" and "0X" start hex digits of either case. Hex up to
// 32 bits wraps into the signed range, so "$FFFFFFFF" gives -1 while "$100000000" is refused.
// Decimal text must fit int32, so "2147483648" fails while "-2147483648" gives INT32_MIN. "65747"
// parses even though it exceeds a 16-bit port, so a range check is not the parser's job.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTextTest,
    testing::Values(IntegerCase{"211", 211}, IntegerCase{" 211", 211}, IntegerCase{"   +211", 211},
                    IntegerCase{"211 ", std::nullopt}, IntegerCase{"$D3", 211},
                    IntegerCase{"$d3", 211}, IntegerCase{"xD3", 211}, IntegerCase{"XD3", 211},
                    IntegerCase{"0x10", 16}, IntegerCase{"0X10", 16}, IntegerCase{"-$10", -16},
                    IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"$7FFFFFFF", 2147483647},
                    IntegerCase{"$100000000", std::nullopt}, IntegerCase{"$", std::nullopt},
                    IntegerCase{"0x", std::nullopt}, IntegerCase{"$G1", std::nullopt},
                    IntegerCase{"", std::nullopt}, IntegerCase{" ", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"- 1", std::nullopt},
                    IntegerCase{"\t211", std::nullopt}, IntegerCase{"abc", std::nullopt},
                    IntegerCase{"2 11", std::nullopt}, IntegerCase{"21.1", std::nullopt},
                    IntegerCase{"0", 0}, IntegerCase{"00211", 211}, IntegerCase{"65747", 65747},
                    IntegerCase{"2147483647", 2147483647}, IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"-2147483649", std::nullopt},
                    IntegerCase{"99999999999", std::nullopt},
                    IntegerCase{"\xD9\xA1", std::nullopt})); // an Arabic-Indic digit

// A period is added only when the last byte compares above '.'. Digits and '?' get one, while ')'
// and '-' do not. A text already ending in '.' is left alone because '.' is not above itself. An
// empty text stays empty.
TEST(ErrorBoxText, PeriodOnlyAfterCharactersAboveThePeriod) {
    using zelta::app::withFinalPeriod;
    EXPECT_EQ(withFinalPeriod("'abc' is not a valid integer value"),
              "'abc' is not a valid integer value.");
    EXPECT_EQ(withFinalPeriod("Address and port are already in use."),
              "Address and port are already in use.");
    EXPECT_EQ(withFinalPeriod("failed (code 5)"), "failed (code 5)"); // ")" sorts below "."
    EXPECT_EQ(withFinalPeriod("is it?"), "is it?.");                  // "?" sorts above "."
    EXPECT_EQ(withFinalPeriod("100"), "100.");
    EXPECT_EQ(withFinalPeriod("ends in -"), "ends in -");
    EXPECT_EQ(withFinalPeriod("não"), "não.");
    EXPECT_EQ(withFinalPeriod(""), "");
}

// The operator reads the step and the server's own message, no type name of the program's
// code; a taken port suggests the likeliest cause, the program running already.
TEST(StartupFailureText, NamesTheStepAndTheMessageAndForATakenPortAnotherCopy) {
    using zelta::app::startupFailureText;
    using zelta::server::listenerError;
    using zelta::server::ListenerStep;
    // A substring test, used where only a part of the text is fixed.
    const auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    // An address_in_use error on the listen step gives a text whose start is fixed word for word:
    // the heading naming the step, the server's bind message, then the hint about another running
    // copy. Searching with rfind from position 0 matches that prefix only, so whatever follows the
    // hint may change.
    const auto taken = startupFailureText(
        "starting the server",
        listenerError(ListenerStep::Listen, boost::asio::error::address_in_use, 211));
    EXPECT_EQ(taken.rfind("ZeltaMobileServer could not start: starting the server failed."
                          "\n\nCould not bind socket. Address and port are already in use."
                          "\n\nAnother copy of ZeltaMobileServer may be running already",
                          0),
              0u)
        << taken;
    // No exception type name may reach the operator's text.
    EXPECT_FALSE(has(taken, "runtime_error")) << taken;

    // An access_denied error on the bind step gets the permission hint with its group name instead
    // of the another-copy hint.
    const auto denied = startupFailureText(
        "starting the server",
        listenerError(ListenerStep::Bind, boost::asio::error::access_denied, 211));
    EXPECT_TRUE(has(denied, "permission denied")) << denied;
    EXPECT_TRUE(has(denied, "group zelta-mobile-server")) << denied;
    EXPECT_FALSE(has(denied, "Another copy")) << denied;
    // Any other exception gives only the heading, a blank line and its what() text.
    EXPECT_EQ(startupFailureText("creating the control window", std::bad_alloc()),
              std::string("ZeltaMobileServer could not start: creating the control window "
                          "failed.\n\n") +
                  std::bad_alloc().what());
}

TEST(VersionInfo, ReadsTheProgramsFileVersion) {
    // ZELTA_PROGRAM and ZELTA_EXPECTED_VERSION come from the build, so the version read from the
    // program's own file must equal the one the build recorded.
    EXPECT_EQ(zelta::app::fileVersion(ZELTA_PROGRAM), ZELTA_EXPECTED_VERSION);
    auto strings = zelta::app::readVersionStrings(ZELTA_PROGRAM);
    EXPECT_EQ(strings["ProductName"], "ZeltaMobileServer");
}

// Each way of failing gives the same fixed text: a binary without version data, a path that does
// not exist, a file that is cut short after its ELF header magic, and a device file.
TEST(VersionInfo, NotAvailableWithoutVersionInformation) {
    const std::string missing = "Value Not Available";
    EXPECT_EQ(zelta::app::fileVersion("/proc/self/exe"), missing); // tests carry none
    EXPECT_EQ(zelta::app::fileVersion("/nonexistent/program"), missing);
    auto garbage = testing::TempDir() + "not-an-executable";
    std::ofstream(garbage) << "\x7f"
                              "ELF but nothing more";
    EXPECT_EQ(zelta::app::fileVersion(garbage), missing);
    EXPECT_EQ(zelta::app::fileVersion("/dev/null"), missing);
}

TEST(Theme, BuiltInThemeFoundWithoutRegardToCase) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The platform is chosen when the application object is built, so the offscreen setting must
    // come first; with it no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const char* asked :
         {"Emerald Light Slate", "emerald light slate", "EMERALD LIGHT SLATE"}) {
        auto theme = zelta::app::findBuiltInTheme(QString::fromLatin1(asked));
        ASSERT_TRUE(theme) << asked;
        EXPECT_EQ(theme->name, "Emerald Light Slate");
        EXPECT_FALSE(theme->styleSheet.isEmpty()) << "the style sheet is built into the program";
    }
    // A leading part of the name does not match, so the whole name is compared without regard to
    // case. An empty name finds nothing.
    EXPECT_FALSE(zelta::app::findBuiltInTheme("Emerald Light"));
    EXPECT_FALSE(zelta::app::findBuiltInTheme(""));
}

} // namespace
