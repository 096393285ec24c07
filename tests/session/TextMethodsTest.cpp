// EchoString and ReverseString: the text methods terminals use to test the link. Neither
// touches the database.

#include "session/ServerMethods.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <stdexcept>

namespace zelta::tests {
namespace {

struct ReverseCase {
    const char* name;
    std::string value;
    std::string reversed;
};

// gtest calls this to print a parameter, so only the case name is printed and never the raw bytes,
// such as the NUL case.
void PrintTo(const ReverseCase& c, std::ostream* os) {
    *os << c.name;
}

class ReverseStringTest : public testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseStringTest, ReversesByCodePoint) {
    // An empty environment gives the module no settings at all, so the check below shows that
    // reversing never opens a connection.
    session::TServerMethods1 module({});
    EXPECT_EQ(module.ReverseString(GetParam().value), GetParam().reversed);
    EXPECT_FALSE(module.Con1.connected());
}

// The lambda makes each case's name its gtest name, so the names must be unique and made of
// letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseStringTest,
    testing::Values(ReverseCase{"Ascii", "abc", "cba"}, ReverseCase{"Empty", "", ""},
                    ReverseCase{"OneCharacter", "x", "x"},
                    ReverseCase{"OneAccentedCharacter", "ç", "ç"},
                    ReverseCase{"Accents", "Olá, ação", "oãça ,álO"},
                    // Outside the Basic Multilingual Plane: each stays whole.
                    ReverseCase{"Emoji", "a😀b", "b😀a"}, ReverseCase{"TwoEmoji", "😀🍕", "🍕😀"},
                    ReverseCase{"MusicalSymbol", "𝄞 clef", "felc 𝄞"},
                    ReverseCase{"NulInside", std::string("a\0b", 3), std::string("b\0a", 3)}),
    [](const auto& info) { return info.param.name; });

TEST(ReverseString, RefusesTextThatIsNotUtf8) {
    session::TServerMethods1 module({});
    // Each of these byte strings must be refused with std::invalid_argument; streaming `bad` names
    // the failing input.
    for (std::string bad : {std::string("\xC3"), std::string("a\x80"), std::string("\xED\xA0\x80"),
                            std::string("\xC0\xAF"), std::string("\xF4\x90\x80\x80")})
        EXPECT_THROW(module.ReverseString(bad), std::invalid_argument) << bad;
}

TEST(EchoString, AddsThePortTheTransportHoldsAtTheMomentOfTheCall) {
    std::atomic<std::int32_t> port = 211;
    session::SessionEnvironment env;
    // The port is read through the function at every call, so changing `port` between calls
    // changes the suffix: 211 gives "abc - Port: 211".
    env.transportPort = [&port] { return port.load(); };
    session::TServerMethods1 module(env);

    EXPECT_EQ(module.EchoString("abc"), "abc - Port: 211");
    // Empty text still gets the full suffix.
    EXPECT_EQ(module.EchoString(""), " - Port: 211");
    port = 65747; // written whole, although a listener would take only the low 16 bits
    EXPECT_EQ(module.EchoString("abc"), "abc - Port: 65747");
    // Negative values are printed as they are, with no clamping.
    port = -1;
    EXPECT_EQ(module.EchoString("Olá"), "Olá - Port: -1");
    EXPECT_FALSE(module.Con1.connected());
}

} // namespace
} // namespace zelta::tests
