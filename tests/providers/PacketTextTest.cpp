// The text forms the packets and statements are built from: JSON strings, base64, decimals
// with the field's scale, named markers turned into positional ones.

#include "session/providers/JsonAppend.h"
#include "session/providers/SqlText.h"
#include "session/providers/ValueCodec.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace zelta::session::providers {
namespace {

// Each text must serialize without a raw newline and parse back to exactly the same bytes. The
// cases include quotes, backslashes, control characters, an embedded NUL and multibyte UTF-8.
TEST(PacketText, JsonStringsEscapeWhatJsonRequiresAndKeepUtf8) {
    // The explicit length of 8 keeps the NUL byte, which a plain C string would end at.
    const std::string texts[] = {"plain",
                                 "quote \" and \\ backslash",
                                 "line\nbreak\r\ttab",
                                 std::string("nul\0byte", 8),
                                 "\x01\x1f control",
                                 "Ol\xC3\xA1 p\xC3\xA3o \xE2\x82\xAC"};
    for (const auto& text : texts) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out.find('\n'), std::string::npos) << out;
        EXPECT_EQ(boost::json::parse(out).as_string(), text) << out;
    }
    std::string accent;
    appendJsonString(accent, "Ol\xC3\xA1");
    EXPECT_EQ(accent, "\"Ol\xC3\xA1\""); // non-ASCII as it stands, not escaped
}

// The input bytes are read as Cp1252 and must come out as their UTF-8 form inside the JSON string.
TEST(PacketText, Cp1252BytesBecomeUtf8Text) {
    std::string out;
    appendJsonStringFromCp1252(out, "P\xE3o \x80");
    EXPECT_EQ(boost::json::parse(out).as_string(), "P\xC3\xA3o \xE2\x82\xAC");
}

// Lengths 0 through 299 cover every remainder modulo 3. Bytes of n*37, cast to char, give varied
// values including high ones.
TEST(PacketText, Base64RoundTripsEveryLength) {
    std::string bytes;
    for (int n = 0; n < 300; ++n) {
        std::string encoded;
        appendBase64(encoded, bytes);
        // Padding rounds up to whole groups of four; for example, 4 bytes give (4+2)/3*4 = 8
        // characters.
        EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(decodeBase64(encoded), bytes);
        bytes += static_cast<char>(n * 37);
    }
    std::string encoded;
    appendBase64(encoded, "Man");
    EXPECT_EQ(encoded, "TWFu");
    // '!' is outside the base64 alphabet, so decoding throws.
    EXPECT_THROW(decodeBase64("TW!u"), std::invalid_argument);
}

// A Decimal here is {unscaled, scale}. For example, {55, 1} is 5.5 and is shown at scale 2 as
// "5.50", while {12345, 3} is 12.345 and rounds to "12.35".
TEST(PacketText, DecimalsTakeTheFieldScaleExactly) {
    struct Case {
        firebird::Decimal value;
        int scale;
        std::string text;
    } cases[] = {
        {{550, 2}, 2, "5.50"},
        {{55, 1}, 2, "5.50"},
        {{-125, 3}, 3, "-0.125"},
        {{3, 0}, 0, "3"},
        {{123456789012345678, 2}, 2, "1234567890123456.78"},
        {{-5, 2}, 2, "-0.05"},
        {{12345, 3}, 2, "12.35"}, // rounded half away from zero
        {{-12345, 3}, 2, "-12.35"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rescaled(c.value, c.scale).toString(), c.text);
    }
    // Raising INT64_MAX to scale 2 multiplies it by 100, which exceeds int64, so the call throws.
    EXPECT_THROW(rescaled({INT64_MAX, 0}, 2), std::out_of_range);
}

TEST(PacketText, NamedMarkersBecomePositionalOutsideLiteralsAndComments) {
    struct Case {
        std::string sql, expected;
    } cases[] = {
        {"WHERE A=:A and B = :B_2", "WHERE A=? and B = ?"},
        {"WHERE A = ':NOT' AND B=:B", "WHERE A = ':NOT' AND B=?"},
        {"WHERE \"X:Y\" = :V -- :comment\r\n", "WHERE \"X:Y\" = ? -- :comment\r\n"},
        {"/* :c */ SELECT :P FROM T", "/* :c */ SELECT ? FROM T"},
        {"WHERE A = 'it''s :x' OR B = :B", "WHERE A = 'it''s :x' OR B = ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withPositionalMarkers(c.sql), c.expected);
    }
    // Each line is ended with CRLF, the last one included.
    EXPECT_EQ(statementText({"SELECT 1", "FROM T"}), "SELECT 1\r\nFROM T\r\n");
}

} // namespace
} // namespace zelta::session::providers
