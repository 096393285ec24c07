// Canonical composition as far as Windows-1252 goes: decomposed letters become the code page's
// own, what has no composed form there stays as sent for the code-page check to name.

#include "text/Compose.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelta::text {
namespace {

TEST(Compose, DecomposedLettersBecomeTheCodePagesOwn) {
    struct Case {
        std::string sent;
        std::string composed; // Unicode's NFC of `sent` where that is in the code page
    };
    const std::vector<Case> cases = {
        {"Jose\u0301 Conceic\u0327a\u0303o", "José Conceição"},
        {"PA\u0303O", "PÃO"},
        {"A\u030A \u212B", "Å Å"},                        // a ring above; the angstrom sign
        {"S\u030Cs\u030CZ\u030Cz\u030CY\u0308", "ŠšŽžŸ"}, // the code page's upper half
        {"e\u0341 e\u0340", "é è"}, // the tone marks are the acute and grave accents
        {"\u212A \u037E \u0387 \u1FEF \u1FFD", "K ; · ` ´"},
        {"\U0001F600e\u0301", "\U0001F600é"},
        // No composed form in the code page: left for the check to name.
        {"x\u0301", "x\u0301"},
        {"e\u0301\u0301", "é\u0301"},       // one mark composes, the second is left
        {"e\u0327\u0301", "e\u0327\u0301"}, // NFC makes U+1E1D, not in the code page
        {"\u0301e", "\u0301e"},             // a mark before its letter composes with nothing
        {"é\u0301", "é\u0301"},
        {"1\u20E3 \u2126", "1\u20E3 \u2126"}, // the ohm sign's NFC is Greek omega
        {"e\xCC", "e\xCC"},                   // not UTF-8: unchanged, for the codec to refuse
        {"", ""},
        {"Coca-Cola", "Coca-Cola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(composeForWindows1252(c.sent), c.composed);
    }
}

TEST(Compose, LeavesEveryCharacterOfTheCodePageAlone) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::string c = windows1252ToUtf8(std::string(1, static_cast<char>(byte)));
        EXPECT_EQ(composeForWindows1252(c), c) << byte;
        EXPECT_EQ(composeForWindows1252("a" + c + "b"), "a" + c + "b") << byte;
    }
}

} // namespace
} // namespace zelta::text
