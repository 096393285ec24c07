/*
 * Checks how renderTable lays out a data packet as a text table: column widths, alignment by field
 * type, nulls, blobs, memos with line breaks, cutting of long values, choice of columns and the
 * closing row count. DataPacket refuses JSON that is not a packet, and base64DecodedSize gives the
 * byte count shown for a blob.
 */
#include "client/PacketTable.h"
#include "client/Errors.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using zelta::client::DataPacket;
using zelta::client::renderTable;
using zelta::client::TableOptions;

namespace {

// Parses the JSON and wraps it in a DataPacket before rendering, so an invalid packet throws
// before any table is drawn.
std::string render(std::string_view packetJson, TableOptions options = {}) {
    json::value packet = json::parse(packetJson);
    return renderTable(DataPacket(packet), options);
}

} // namespace

// Each column is as wide as its widest header or value, numbers right-aligned and text left; the
// rule covers each column and the spaces beside it, 9 + 2 = 11 dashes for NOME; the memo's line
// break becomes a space, and the third line ends at the bar before the empty memo.
TEST(PacketTable, AlignsNumbersRightTextLeftAndShowsBlobsByTheirSize) {
    // "QUJDRA==" is 4 bytes, "QUJD" 3; "Pão" counts 3 characters wide.
    std::string table = render(R"({
        "fields":[{"name":"CODIGO","type":"integer","required":true},
                  {"name":"NOME","type":"string","width":150},
                  {"name":"PRECO_VENDA","type":"decimal","precision":18,"scale":2},
                  {"name":"IMG","type":"blob"},
                  {"name":"OBS","type":"memo"}],
        "rows":[[1,"COCA COLA","5.50","QUJDRA==","gelada\nsem gelo"],
                [12345,"Pão","-0.25",null,null],
                [7,null,"3","QUJD",""]]})");
    EXPECT_EQ(table, "CODIGO | NOME      | PRECO_VENDA | IMG            | OBS\n"
                     "-------+-----------+-------------+----------------+----------------\n"
                     "     1 | COCA COLA |        5.50 | (blob 4 bytes) | gelada sem gelo\n"
                     " 12345 | Pão       |       -0.25 | <null>         | <null>\n"
                     "     7 | <null>    |           3 | (blob 3 bytes) |\n"
                     "(3 rows)\n");
}

// A limit of 5 characters cuts the ten-letter name to four letters and an ellipsis, though each
// letter takes two bytes.
TEST(PacketTable, ShortensLongValuesByCharactersNotBytes) {
    std::string table = render(R"({"fields":[{"name":"NOME","type":"string"}],
                                   "rows":[["ÁÉÍÓÚÇÃÕÂÊ"],["abc"]]})",
                               TableOptions{5, {}});
    EXPECT_EQ(table, "NOME\n"
                     "-----\n"
                     "ÁÉÍÓ…\n"
                     "abc\n"
                     "(2 rows)\n");
}

// Without fields, columns are numbered from 1, a short row is filled with <null>, and the numbers
// in the first column are still right-aligned.
TEST(PacketTable, NumbersColumnsWhenThePacketHasNoFieldDescriptions) {
    EXPECT_EQ(render(R"({"rows":[[1,"a",true],[22,"bb"]]})"), "1  | 2  | 3\n"
                                                              "---+----+-------\n"
                                                              " 1 | a  | true\n"
                                                              "22 | bb | <null>\n"
                                                              "(2 rows)\n");
}

// Header and rule appear even without rows; with neither fields nor rows only the count is left,
// and one row is written in the singular.
TEST(PacketTable, EmptyPackets) {
    EXPECT_EQ(render(R"({"fields":[{"name":"CODIGO","type":"integer"}],"rows":[]})"),
              "CODIGO\n------\n(0 rows)\n");
    EXPECT_EQ(render(R"({"rows":[]})"), "(0 rows)\n");
    EXPECT_EQ(render(R"({"rows":[[5]]})"), "1\n-\n5\n(1 row)\n");
}

// Column names match in any case and appear in the order asked; an unknown one is refused with the
// names the packet has.
TEST(PacketTable, ShowsTheChosenColumnsInTheirOrder) {
    const char* packet = R"({"fields":[{"name":"CODIGO","type":"integer"},
                                       {"name":"NOME","type":"string"},
                                       {"name":"PRECO","type":"decimal"}],
                             "rows":[[1,"Pão","5.50"]]})";
    EXPECT_EQ(render(packet, TableOptions{40, {"preco", "NOME"}}), "PRECO | NOME\n"
                                                                   "------+-----\n"
                                                                   " 5.50 | Pão\n"
                                                                   "(1 row)\n");
    try {
        render(packet, TableOptions{40, {"NOME", "PRECO_VENDA"}});
        FAIL();
    } catch (const zelta::client::ArgumentError& e) {
        EXPECT_STREQ(e.what(),
                     "The records have no column PRECO_VENDA; they have CODIGO, NOME, PRECO.");
    }
}

// A null, a string, an array, fields without rows and rows that are not an array are all refused.
TEST(PacketTable, RefusesAValueThatIsNotAPacket) {
    for (const char* text : {"null", "\"abc\"", "[1,2]", R"({"fields":[]})", R"({"rows":5})"}) {
        json::value v = json::parse(text);
        EXPECT_THROW(DataPacket{v}, std::invalid_argument) << text;
    }
}

// Each four characters give 3 bytes, less one per '=', and line breaks are skipped, so the two
// lines give 3 + 3.
TEST(PacketTable, Base64DecodedSize) {
    struct Case {
        const char* text;
        std::size_t bytes;
    };
    for (auto [text, bytes] :
         {Case{"", 0}, Case{"QQ==", 1}, Case{"QUI=", 2}, Case{"QUJD", 3}, Case{"QUJD\nQUJD", 6}})
        EXPECT_EQ(zelta::client::base64DecodedSize(text), bytes) << text;
}
