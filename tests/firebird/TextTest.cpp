/*
 * Exercises TextCodec, which converts between UTF-8 and the database's Windows-1252 code page. The
 * tests cover a round trip of every non-zero byte, fixed accent pairs in both directions, and
 * bytes the page leaves undefined passing through as C1 characters. They also check that
 * TextEncodingError is raised for characters outside the page, with the text and the character
 * named and long text shortened, and for malformed UTF-8.
 */
#include "firebird/Error.h"
#include "firebird/TextCodec.h"

#include <gtest/gtest.h>

namespace zelta::firebird {
namespace {

TEST(TextCodecTest, RoundTripsEveryCharacterOfTheCodePage) {
    TextCodec codec;
    std::string all;
    // Byte 0 is left out, so the string holds 255 bytes, including the undefined ones that must
    // also come back unchanged.
    for (int byte = 1; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    const std::string utf8 = codec.fromDatabase(all);
    EXPECT_EQ(codec.toDatabase(utf8), all);
}

TEST(TextCodecTest, ConvertsAccentsBothWays) {
    TextCodec codec;
    const struct {
        const char* utf8;
        const char* cp1252;
    } cases[] = {
        {"Olá", "Ol\xE1"},
        {"ç", "\xE7"},
        {"ã", "\xE3"},
        {"Pão de Queijo", "P\xE3o de Queijo"},
        {"€ 5,50 – «Café»", "\x80 5,50 \x96 \xAB"
                            "Caf\xE9\xBB"},
        {"", ""},
    };
    // Each pair is checked in both directions; the last pair shows that empty input gives empty
    // output.
    for (const auto& c : cases) {
        EXPECT_EQ(codec.toDatabase(c.utf8), c.cp1252) << c.utf8;
        EXPECT_EQ(codec.fromDatabase(c.cp1252), c.utf8) << c.utf8;
    }
}

TEST(TextCodecTest, BytesTheCodePageLeavesUndefinedBecomeC1Characters) {
    TextCodec codec;
    // Each undefined byte becomes the UTF-8 pair C2 followed by the same byte, while ASCII letters
    // pass through unchanged.
    EXPECT_EQ(codec.fromDatabase("a\x81"
                                 "b\x8D\x8F\x90\x9D"),
              "a\xC2\x81"
              "b\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    // The reverse direction turns such a character back into its single byte.
    EXPECT_EQ(codec.toDatabase("\xC2\x81"), "\x81");
}

TEST(TextCodecTest, RefusesWhatTheCodePageCannotHoldNamingTheValue) {
    TextCodec codec;
    try {
        codec.toDatabase("Mesa 5 😀 ok");
        FAIL() << "no error";
    } catch (const TextEncodingError& e) {
        // The message quotes the whole text and then the one character that has no place in the
        // page.
        EXPECT_STREQ(e.what(), "Text \"Mesa 5 😀 ok\" cannot be stored: the database's character "
                               "set (Windows-1252) has no \"😀\".");
    }
    EXPECT_THROW(codec.toDatabase("Ω"), TextEncodingError);
    EXPECT_THROW(codec.toDatabase("中文"), TextEncodingError);
}

TEST(TextCodecTest, ShortensLongTextInTheMessage) {
    TextCodec codec;
    // The offending character sits in the middle of more than 400 bytes of plain text.
    const std::string longText = std::string(200, 'a') + "😀" + std::string(200, 'b');
    try {
        codec.toDatabase(longText);
        FAIL() << "no error";
    } catch (const TextEncodingError& e) {
        const std::string message = e.what();
        // The message stays under 200 bytes: the text is cut on both sides of the character, with
        // an ellipsis at each cut.
        EXPECT_LT(message.size(), 200u);
        EXPECT_NE(message.find("…aaa"), std::string::npos) << message;
        EXPECT_NE(message.find("bbb…"), std::string::npos) << message;
    }
}

TEST(TextCodecTest, RefusesMalformedUtf8) {
    TextCodec codec;
    // The cases are a lead byte with no continuation, a byte UTF-8 never uses, a three-byte
    // sequence cut short, and an encoded surrogate.
    for (const char* text : {"\xC3",
                             "a\xFF"
                             "b",
                             "\xE2\x82", "\xED\xA0\x80"})
        EXPECT_THROW(codec.toDatabase(text), TextEncodingError) << text;
}

} // namespace
} // namespace zelta::firebird
