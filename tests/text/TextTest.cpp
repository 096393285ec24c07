// The text library: what counts as UTF-8, how Windows-1252 decodes, which letters fold.

#include "text/Case.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelta::text {
namespace {

TEST(Utf8, TellsWellFormedTextFromEveryKindOfMalformedSequence) {
    const std::size_t none = std::string_view::npos;
    struct Case {
        std::string bytes;
        std::size_t firstInvalid;
        std::string repaired;
    };
    const std::vector<Case> cases = {
        {"", none, ""},
        {"Açaí 🍺", none, "Açaí 🍺"},
        {"\x7F", none, "\x7F"},
        {"\xC2\x80", none, "\xC2\x80"},                 // U+0080, the smallest two-byte form
        {"\xF4\x8F\xBF\xBF", none, "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the largest
        {"ab\x80", 2, "ab\uFFFD"},                      // a stray continuation byte
        {"\xC0\xAF", 0, "\uFFFD\uFFFD"},                // overlong '/'
        {"\xE0\x80\xAF", 0, "\uFFFD\uFFFD\uFFFD"},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", 0, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", 0, "\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", 0, "\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"x\xE2\x82", 1, "x\uFFFD\uFFFD"}, // cut short at the end
        {"\xE2\x82x", 0, "\uFFFD\uFFFDx"}, // cut short by a plain byte
        {"\xFF", 0, "\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(firstInvalidUtf8(c.bytes), c.firstInvalid);
        EXPECT_EQ(isValidUtf8(c.bytes), c.firstInvalid == none);
        EXPECT_EQ(validUtf8(c.bytes), c.repaired);
        EXPECT_TRUE(isValidUtf8(validUtf8(c.bytes)));
    }
}

TEST(Utf8, CountsAndWritesCodePointsOfEveryLength) {
    struct Case {
        char32_t codePoint;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {U'A', "A"}, {U'ç', "ç"}, {U'€', "€"}, {U'\uFFFD', "\uFFFD"}, {U'🍺', "🍺"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(codePoints(out), 1u);
        EXPECT_EQ(utf8SequenceLength(out, 0), out.size());
    }
    EXPECT_EQ(codePoints("Mesa 12 – açaí 🍺"), 16u);
}

TEST(Windows1252, MapsEveryByteBothWaysAndKeepsTheUndefinedOnesAsTheirC1Controls) {
    struct Case {
        unsigned char byte;
        char32_t codePoint;
    };
    const std::vector<Case> cases = {
        {0x41, U'A'},      {0x80, U'€'},      {0x81, U'\u0081'}, {0x8A, U'Š'},
        {0x8D, U'\u008D'}, {0x8F, U'\u008F'}, {0x90, U'\u0090'}, {0x93, U'“'},
        {0x9D, U'\u009D'}, {0x9F, U'Ÿ'},      {0xA0, U'\u00A0'}, {0xE7, U'ç'},
        {0xFF, U'ÿ'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(windows1252CodePoint(c.byte), c.codePoint);
        EXPECT_EQ(windows1252Byte(c.codePoint), c.byte);
    }
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(windows1252Byte(windows1252CodePoint(static_cast<unsigned char>(b))), b);
    // Characters the code page lacks, among them the C1 controls whose bytes hold letters.
    for (const char32_t missing : {U'\u0080', U'\u009F', U'\u0100', U'\u20AD', U'🍺'})
        EXPECT_EQ(windows1252Byte(missing), -1) << static_cast<unsigned>(missing);
    EXPECT_EQ(windows1252ToUtf8("A\xE7\x61\xED \x80 5"), "Açaí € 5");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_TRUE(isValidUtf8(windows1252ToUtf8(all)));
    EXPECT_EQ(codePoints(windows1252ToUtf8(all)), 256u);
}

TEST(Case, FoldsOnlyAsciiLettersWhateverTheBytesAround) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"TServerMethods1.EchoString", "tservermethods1.echostring", true},
        {"dspMesasI", "DSPMESASI", true},
        {"Database", "DATABASE", true},
        {"ab", "abc", false},
        {"[", "{", false}, // 0x5B and 0x7B differ by the case bit but are no letters
        {"@", "`", false},
        {"ação", "AÇÃO", false}, // bytes of UTF-8 never fold
        {"ção", "ção", true},
        {"\xE7", "\xC7", false}, // nor do single bytes above ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(CaseInsensitiveEqual{}(c.a, c.b), c.equal);
        if (c.equal) {
            EXPECT_EQ(CaseInsensitiveHash{}(c.a), CaseInsensitiveHash{}(c.b));
        }
    }
    EXPECT_EQ(asciiUpper("dsEstoque-ç"), "DSESTOQUE-ç");
    EXPECT_EQ(asciiLower("DS_DatItens-Ç"), "ds_datitens-Ç");
    EXPECT_TRUE(lessIgnoringCase("dsEstoque", "DSPMESAS"));
    EXPECT_FALSE(lessIgnoringCase("DSPMESAS", "dsEstoque"));
    EXPECT_TRUE(lessIgnoringCase("ds_a", "dsa")); // '_' sorts before letters once they fold
}

} // namespace
} // namespace zelta::text
