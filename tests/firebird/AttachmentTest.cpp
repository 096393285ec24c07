/*
 * Tests the Attachment layer end to end against real databases. Each fixture test gets a fresh
 * database built from the suite's schema plus the KINDS table and attaches to it. Writes go
 * through prepared statements, and reads mostly go through the TestDatabase's own query helpers,
 * so each check compares what the layer sent with what the database holds. The order of calls is
 * always prepare, then execute or open, then next until it returns nullopt, and a Transaction is
 * passed explicitly when one is wanted. The tests cover text in the database's single-byte code
 * page, refusal of characters and values before sending, exact decimals, blobs, conversions done
 * by the database, metadata, transactions, cursors, error texts with SQL states, and attaching to
 * bad paths, a server, and from two threads.
 */
#include "firebird/Attachment.h"
#include "firebird/TextCodec.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zelta::firebird {
namespace {

using test::Row;
using test::Seed;
using test::TestDatabase;

// A table with one column of each kind the layer handles, beside the suite's tables.
const char* const kindsTable = R"(
CREATE TABLE KINDS (
    ID      INTEGER NOT NULL PRIMARY KEY,
    SM      SMALLINT,
    BIG     BIGINT,
    NAME    VARCHAR(50),
    FIX     CHAR(5),
    AMOUNT  NUMERIC(18,2),
    QTY     NUMERIC(15,3),
    WHOLE   NUMERIC(18,0),
    SMALLD  NUMERIC(4,2),
    F       FLOAT,
    D       DOUBLE PRECISION,
    DT      DATE,
    TM      TIME,
    TS      TIMESTAMP,
    FLAG    BOOLEAN,
    MEMO    BLOB SUB_TYPE TEXT,
    PIC     BLOB SUB_TYPE BINARY,
    UNI     VARCHAR(10) CHARACTER SET UTF8
);
)";

// gtest builds a new fixture for every test, so each test starts with an empty KINDS table and
// with rows_ at zero.
class AttachmentTest : public ::testing::Test {
protected:
    // Declared before `attachment` because members are initialized in declaration order, and
    // `attachment` needs db.params() from an existing database.
    TestDatabase db = TestDatabase::embedded(Seed::Schema, kindsTable);
    // The connection under test. The transaction test shows that db.query does not see this
    // attachment's uncommitted writes, so a row read through db has really been committed.
    Attachment attachment{db.params()};

    // Writes `value` into column `column` of a new row and reads it back.
    Value roundTrip(const std::string& column, const Value& value) {
        // The first round trip in a test uses ID 1, the next ID 2, and so on. IDs must differ
        // because ID is the primary key.
        const auto id = static_cast<std::int64_t>(++rows_);
        // Only ID and the given column are written, and every other KINDS column stays NULL, which
        // is allowed because only ID is NOT NULL. Without a transaction the insert commits at
        // once, so db can read it next.
        attachment.prepare("INSERT INTO KINDS (ID, " + column + ") VALUES (?, ?)")
            .execute({id, value});
        // The read goes through db, so the value has made the full trip out through the layer and
        // back from the database.
        auto rows = db.query("SELECT " + column + " FROM KINDS WHERE ID = ?", {id});
        // at() throws std::out_of_range if no row came back, so a lost insert fails the test
        // instead of reading past the end.
        return rows.at(0).at(0);
    }

private:
    // The last ID handed out by roundTrip. Tests that insert directly pick IDs from other ranges
    // (100, 1000+, 2000+, 9001+) so they do not collide with it.
    int rows_ = 0;
};

TEST_F(AttachmentTest, AccentedTextRoundTripsAsWindows1252) {
    // The empty string is included so that a zero-length value also has to round trip. Each
    // literal becomes a std::string, so roundTrip receives text rather than Bytes.
    for (const std::string text : {"Olá", "ç", "ã", "Pão de Queijo", "€ 5,50 «Café»", ""}) {
        // The second check finds the row with `NAME = ?` and the same text, so a parameter in a
        // WHERE clause must be encoded exactly like the stored value.
        EXPECT_EQ(roundTrip("NAME", text), Value{text});
        // One byte per character in the database.
        EXPECT_EQ(db.scalar("SELECT OCTET_LENGTH(NAME) FROM KINDS WHERE NAME = ?", {text}),
                  Value{std::int64_t(TextCodec().toDatabase(text).size())})
            << text;
    }
    // Literals in the statement text go the same way.
    attachment.prepare("INSERT INTO KINDS (ID, NAME) VALUES (100, 'Feijão')").execute({});
    // The statement's literal was encoded by the layer, and the lookup's literal is sent by db.
    // Finding the row shows both produce the same bytes. ID 100 is well above the IDs 1 to 6 used
    // by the loop.
    EXPECT_EQ(db.scalar("SELECT NAME FROM KINDS WHERE NAME = 'Feijão'"), Value{"Feijão"});
}

// Refusals come from the layer as ValueOutOfRange, carrying the zero-based index of the parameter,
// while the message counts from one.
TEST_F(AttachmentTest, RefusesAnEmojiBeforeWritingAnything) {
    // One prepared statement is reused for every case, which also shows that a refusal leaves it
    // usable.
    auto insert = attachment.prepare("INSERT INTO KINDS (ID, NAME) VALUES (?, ?)");
    // A parameter's value is refused as one its parameter cannot hold, naming every character
    // the code page has not, each once, so that the caller can fix them all at once.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"Mesa 😀", "Parameter 2 holds only the characters of Windows-1252, the database's "
                   "character set; got \"😀\" (U+1F600)"},
        {"→ 😀 Ω → 😀", "Parameter 2 holds only the characters of Windows-1252, the database's "
                      "character set; got \"→\" (U+2192), \"😀\" (U+1F600) and \"Ω\" (U+03A9)"},
        {"Pão → Feijão", "Parameter 2 holds only the characters of Windows-1252, the database's "
                         "character set; got \"→\" (U+2192)"},
    };
    // Every case uses ID 1. Since none of them is written, reusing it causes no key clash.
    for (const auto& r : refused) {
        try {
            insert.execute({std::int64_t{1}, std::string(r.text)});
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << r.text;
        } catch (const ValueOutOfRange& e) {
            // Index 1 is the NAME value, the second placeholder, which the message calls
            // "Parameter 2".
            EXPECT_EQ(e.index(), 1u);
            // The second case shows the order of first appearance and that repeats are dropped: "→
            // 😀 Ω → 😀" names three characters.
            EXPECT_STREQ(e.what(), r.message);
        }
    }
    // A literal in the statement text cannot be named: the codec says which text it is.
    EXPECT_THROW(attachment.prepare("INSERT INTO KINDS (ID, NAME) VALUES (2, 'Mesa 😀')"),
                 TextEncodingError);
    // In a transaction the earlier statements stay; the refused one added nothing.
    auto tx = attachment.startTransaction();
    // Row 3 is written inside tx and must survive the two refused executions that follow in the
    // same transaction.
    insert.execute(tx, {std::int64_t{3}, std::string("ok")});
    EXPECT_THROW(insert.execute(tx, {std::int64_t{4}, std::string("🍕")}), ValueOutOfRange);
    // A text blob column is checked like a VARCHAR: text bound for MEMO is refused the same way.
    EXPECT_THROW(attachment.prepare("INSERT INTO KINDS (ID, MEMO) VALUES (?, ?)")
                     .execute(tx, {std::int64_t{5}, std::string("long 🍕 text")}),
                 ValueOutOfRange);
    // The commit stores only ID 3. IDs 4 and 5 left nothing behind, as the query through db shows.
    tx.commit();
    EXPECT_EQ(db.query("SELECT ID FROM KINDS"), (std::vector<Row>{{std::int64_t{3}}}));
}

// A Bytes value goes in without text encoding, placing raw bytes into NAME. Read back as text,
// each of those bytes becomes the C1 code point with the same number.
TEST_F(AttachmentTest, BytesWindows1252LeavesUndefinedComeBackAsC1Characters) {
    // Written by another program of the suite; this one neither fails nor loses them.
    EXPECT_EQ(roundTrip("NAME", Bytes{"A\x81"
                                      "B\x90"}),
              Value{"A\u0081B\u0090"});
    // In the other direction, those C1 characters given as text are encoded back to the single
    // bytes instead of being refused, so text read from such a row can be written back unchanged.
    EXPECT_EQ(roundTrip("NAME", std::string("A\u0081B\u0090")), Value{"A\u0081B\u0090"});
}

TEST_F(AttachmentTest, UnicodeColumnsTakeTheTextAsItIs) {
    // UNI is declared CHARACTER SET UTF8, so characters refused for NAME are stored as given.
    EXPECT_EQ(roundTrip("UNI", std::string("Ω 😀")), Value{"Ω 😀"});
}

TEST_F(AttachmentTest, FixedLengthTextKeepsItsTrailingBlanks) {
    // CHAR(5) pads to its width, and the layer returns the padding: "ab" comes back with three
    // blanks.
    EXPECT_EQ(roundTrip("FIX", std::string("ab")), Value{"ab   "});
    // The width counts characters. "Ção" is three characters and gets two blanks, even though its
    // UTF-8 form is five bytes.
    EXPECT_EQ(roundTrip("FIX", std::string("Ção")), Value{"Ção  "});
}

TEST_F(AttachmentTest, BlobsOf100KiBComeBackWhole) {
    std::string binary;
    for (int i = 0; i < 100 * 1024; ++i)
        binary.push_back(static_cast<char>(i * 7 % 256));
    EXPECT_EQ(roundTrip("PIC", Bytes{binary}), Value{Bytes{binary}});

    std::string text;
    // The sentence is repeated until the text reaches at least 102400 bytes, so it ends on a whole
    // sentence slightly past that size.
    while (text.size() < 100 * 1024)
        text += "Feijoada com farofa, couve e laranja. ";
    // MEMO is a text blob, so this checks that a large text passes through the codec in both
    // directions without loss.
    EXPECT_EQ(roundTrip("MEMO", text), Value{text});
    // An empty text blob must come back as an empty string, not as NULL.
    EXPECT_EQ(roundTrip("MEMO", std::string("")), Value{std::string("")});
}

TEST_F(AttachmentTest, DecimalsKeepTheirExactDigits) {
    const struct {
        const char* column;
        const char* given;
        const char* stored;
    } cases[] = {
        {"AMOUNT", "1234567890123456.78", "1234567890123456.78"},
        {"AMOUNT", "-0.01", "-0.01"},
        {"AMOUNT", "0", "0.00"},
        {"AMOUNT", "5.555", "5.56"}, // the database rounds to the column's scale
        {"WHOLE", "-987654321098765432", "-987654321098765432"},
        {"QTY", "2.5", "2.500"},
        {"SMALLD", "-12.34", "-12.34"},
    };
    // The values are compared as strings from toString, which show the column's scale. "0" comes
    // back from AMOUNT as "0.00", and "2.5" from QTY as "2.500".
    for (const auto& c : cases) {
        const Value back = roundTrip(c.column, Decimal::parse(c.given));
        // ASSERT ends the test before std::get, which would throw std::bad_variant_access if a
        // different alternative had come back.
        ASSERT_TRUE(std::holds_alternative<Decimal>(back)) << c.column << " " << c.given;
        EXPECT_EQ(std::get<Decimal>(back).toString(), c.stored) << c.column << " " << c.given;
    }
}

TEST_F(AttachmentTest, NullAndMissingParametersGoAsSqlNull) {
    // There are four placeholders but only two values. The layer sends the missing trailing ones
    // as NULL, whereas one value too many is refused (see RefusesValuesNoDatabaseCouldTake).
    attachment.prepare("INSERT INTO KINDS (ID, NAME, AMOUNT, DT) VALUES (?, ?, ?, ?)")
        .execute({std::int64_t{1}, Null{}}); // the last two are missing
    EXPECT_EQ(db.query("SELECT NAME, AMOUNT, DT FROM KINDS"),
              (std::vector<Row>{{Null{}, Null{}, Null{}}}));
    // A NULL parameter makes `? IS NULL` true for every row, so the count equals the one row
    // inserted.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KINDS WHERE ? IS NULL", {Null{}}),
              Value{std::int64_t{1}});
}

TEST_F(AttachmentTest, TheDatabaseConvertsEachValueToTheDeclaredType) {
    // Decimal{n, s} is n scaled down by s places, as the cases show. {36, 1} is 3.6, which BIGINT
    // stores as 4, and {2500, 3} is 2.500, what QTY holds for the double 2.5.
    const struct {
        const char* column;
        Value given;
        Value stored;
    } cases[] = {
        {"SM", std::string(" 3"), std::int64_t{3}},
        {"BIG", Decimal{36, 1}, std::int64_t{4}},
        {"BIG", std::string("9000000000"), std::int64_t{9000000000}},
        {"QTY", 2.5, Decimal{2500, 3}},
        {"AMOUNT", std::string("7.5"), Decimal{750, 2}},
        {"NAME", std::int64_t{42}, std::string("42")},
        {"NAME", Decimal{-550, 2}, std::string("-5.50")},
        {"F", 1.5, 1.5},
        {"F", 1.1, 1.1}, // single precision, read back as the number it shows
        {"D", std::int64_t{2}, 2.0},
        {"DT", std::string("2024-03-01"), Date{2024, 3, 1}},
        {"DT", Date{2024, 2, 29}, Date{2024, 2, 29}},
        {"TM", Time{12, 30, 15, 2500}, Time{12, 30, 15, 2500}},
        {"TM", std::string("08:05"), Time{8, 5, 0, 0}},
        {"TS", Timestamp{{2024, 3, 1}, {23, 59, 59, 9999}},
         Timestamp{{2024, 3, 1}, {23, 59, 59, 9999}}},
        {"FLAG", true, true},
        {"FLAG", std::string("false"), false},
    };
    // IDs start at 1001, clear of roundTrip's small IDs. Each case prepares its own statement
    // because the column name is part of the SQL text.
    int id = 1000;
    for (const auto& c : cases) {
        attachment.prepare(std::string("INSERT INTO KINDS (ID, ") + c.column + ") VALUES (?, ?)")
            .execute({std::int64_t{++id}, c.given});
        // The value is sent as its own type, and the database converts it to the column's declared
        // type. Read back through db, it must equal `stored`.
        EXPECT_EQ(db.scalar(std::string("SELECT ") + c.column + " FROM KINDS WHERE ID = ?",
                            {std::int64_t{id}}),
                  c.stored)
            << c.column;
    }
}

TEST_F(AttachmentTest, AConversionTheDatabaseRefusesIsItsError) {
    auto insert = attachment.prepare("INSERT INTO KINDS (ID) VALUES (?)");
    try {
        // Only ID has a placeholder. "x" cannot become an INTEGER, and this conversion is caught
        // by the database rather than the layer, so it arrives as DatabaseError with SQLSTATE
        // 22018.
        insert.execute({std::string("x")});
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("conversion error from string \"x\""),
                  std::string::npos)
            << e.what();
        EXPECT_EQ(e.sqlState(), "22018");
    }
    // The statement stays usable.
    insert.execute({std::int64_t{5}});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KINDS"), Value{std::int64_t{1}});
}

TEST_F(AttachmentTest, RefusesValuesNoDatabaseCouldTake) {
    auto insert = attachment.prepare("INSERT INTO KINDS (ID, DT, TM) VALUES (?, ?, ?)");
    // 2023 is not a leap year, so February 29 does not exist. This date and hour 24 are refused on
    // the client as std::invalid_argument.
    EXPECT_THROW(insert.execute({std::int64_t{1}, Date{2023, 2, 29}}), std::invalid_argument);
    EXPECT_THROW(insert.execute({std::int64_t{1}, Null{}, Time{24, 0, 0, 0}}),
                 std::invalid_argument);
    // Three placeholders with four values is refused, while too few values are padded with NULL.
    EXPECT_THROW(insert.execute({std::int64_t{1}, Null{}, Null{}, std::int64_t{4}}),
                 std::invalid_argument); // one too many
    // None of the three refused executions reached the table.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KINDS"), Value{std::int64_t{0}});
}

// Each limit is the database's own: a value just inside is stored, and the database itself
// refuses one just past it when it comes as a literal, which no check of ours sees.
TEST_F(AttachmentTest, ValuesTheirColumnCannotHoldAreRefusedBeforeAnythingIsSent) {
    const std::string ten =
        "\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3";
    // Each case gives a value, optionally the same value as a SQL literal, and the refusal text
    // without its "Parameter 2 " or column prefix. An empty refusal means the value must be
    // stored.
    const struct {
        const char* column;
        Value value;
        const char* literal; // the same value written into the statement
        const char* refusal; // empty: it fits
    } cases[] = {
        {"NAME", std::string(50, 'x'), nullptr, ""},
        {"NAME", std::string(51, 'x'), nullptr, "holds at most 50 characters; got 51"},
        {"NAME", std::string(50, 'x') + "   ", nullptr, ""}, // trailing blanks are dropped
        {"NAME", std::string("Pão ") + std::string(46, 'x'), nullptr, ""}, // characters, not bytes
        {"FIX", std::string("abcdef"), nullptr, "holds at most 5 characters; got 6"},
        {"UNI", ten, nullptr, ""},
        {"UNI", ten + "a", nullptr, "holds at most 10 characters; got 11"},
        {"SM", std::int64_t{32767}, "32767", ""},
        {"SM", std::int64_t{32768}, "32768", "holds numbers from -32768 to 32767; got 32768"},
        {"SM", std::string(" -40000 "), "' -40000 '",
         "holds numbers from -32768 to 32767; got -40000"},
        {"BIG", std::string("9223372036854775808"), "'9223372036854775808'",
         "holds numbers from -9223372036854775808 to 9223372036854775807; got "
         "9223372036854775808"},
        {"QTY", Decimal{INT64_MAX, 3}, "9223372036854775.807", ""},
        {"QTY", 1e15, "1e15", ""},
        {"QTY", 1e20, "1e20",
         "holds numbers from -9223372036854775.808 to 9223372036854775.807; got 1e+20"},
        {"SMALLD", Decimal{32767, 2}, "327.67", ""},
        {"SMALLD", Decimal{32768, 2}, "327.68", "holds numbers from -327.68 to 327.67; got 327.68"},
        {"SMALLD", Decimal{327675, 3}, "327.675",
         "holds numbers from -327.68 to 327.67; got 327.675"},
        {"F", 3e38, "3e38", ""},
        {"F", 1e300, "1e300", "holds numbers from -3.4028235e+38 to 3.4028235e+38; got 1e+300"},
        {"D", 1e300, "1e300", ""},
    };
    // Cases use IDs from 2001 up, their literals use id + 1000, and the two checks after the loop
    // use 9001 and 9002, so no insert collides with another.
    int id = 2000;
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the column and the expected refusal, since the
        // same column appears in several cases.
        SCOPED_TRACE(std::string(c.column) + " " + c.refusal);
        ++id;
        auto insert = attachment.prepare(std::string("INSERT INTO KINDS (ID, ") + c.column +
                                         ") VALUES (?, ?)");
        const Row values{std::int64_t{id}, c.value};
        // refusal always points at a string literal, so its first character is zero exactly when
        // the text is empty, meaning the value fits.
        if (!*c.refusal) {
            // checkLimits must agree with execute: it passes here and throws ValueOutOfRange for
            // the refused cases, so a caller can test a row without sending it.
            EXPECT_NO_THROW(insert.checkLimits(values));
            insert.execute(values);
        } else {
            try {
                insert.execute(values);
                ADD_FAILURE() << "no error";
            } catch (const ValueOutOfRange& e) {
                EXPECT_EQ(e.index(), 1u);
                // sayingOf puts the column's name where the message has "Parameter 2", e.g. "SM
                // holds numbers from -32768 to 32767; got 32768".
                EXPECT_EQ(e.sayingOf(c.column), std::string(c.column) + " " + c.refusal);
                EXPECT_EQ(std::string(e.what()), std::string("Parameter 2 ") + c.refusal);
            }
            EXPECT_THROW(insert.checkLimits(values), ValueOutOfRange);
        }
        // The count is 1 for a value that fits and 0 for a refused one, proving the refused value
        // was never stored.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KINDS WHERE ID = ?", {std::int64_t{id}}),
                  Value{std::int64_t{*c.refusal ? 0 : 1}});
        // Only the numeric cases carry a literal. Text literals are checked after the loop.
        if (!c.literal)
            continue;
        // The literal goes through db, so the layer's checks never see it. The database must
        // accept or refuse it on its own, which shows that each limit the layer enforces is the
        // database's own limit.
        const std::string literal = std::string("INSERT INTO KINDS (ID, ") + c.column +
                                    ") VALUES (" + std::to_string(id + 1000) + ", " + c.literal +
                                    ")";
        if (*c.refusal)
            EXPECT_THROW(db.execute(literal), std::exception) << literal;
        else
            EXPECT_NO_THROW(db.execute(literal)) << literal;
    }
    // Builds an INSERT with NAME given as a quoted literal under the key `key`.
    const auto literalName = [](int key, const std::string& name) {
        return "INSERT INTO KINDS (ID, NAME) VALUES (" + std::to_string(key) + ", '" + name + "')";
    };
    // 50 characters plus three blanks fit as a literal too, because the database drops trailing
    // blanks as the layer does, while 51 characters are refused.
    EXPECT_NO_THROW(db.execute(literalName(9001, std::string(50, 'x') + "   ")));
    EXPECT_THROW(db.execute(literalName(9002, std::string(51, 'x'))), std::exception);
}

TEST_F(AttachmentTest, DescribesColumnsAndParameters) {
    // The alias checks that `name` holds the alias while `field` and `relation` keep the source
    // column and table. ID + 1 is an expression with no table.
    auto select = attachment.prepare("SELECT ID, NAME AS NOME_ALIAS, FIX, AMOUNT, QTY, SMALLD, "
                                     "SM, BIG, F, D, DT, TM, TS, FLAG, MEMO, PIC, UNI, "
                                     "ID + 1 FROM KINDS WHERE ID = ?");
    ASSERT_TRUE(select.returnsRows());
    const auto& c = select.columns();
    // Seventeen listed columns plus the expression make 18.
    ASSERT_EQ(c.size(), 18u);
    EXPECT_EQ(c[0].name, "ID");
    EXPECT_EQ(c[0].kind, FieldKind::Integer);
    EXPECT_FALSE(c[0].nullable);
    EXPECT_EQ(c[1].name, "NOME_ALIAS");
    EXPECT_EQ(c[1].field, "NAME");
    EXPECT_EQ(c[1].relation, "KINDS");
    EXPECT_EQ(c[1].kind, FieldKind::String);
    EXPECT_EQ(c[1].width, 50);
    EXPECT_FALSE(c[1].fixed);
    EXPECT_TRUE(c[1].nullable);
    EXPECT_TRUE(c[2].fixed);
    EXPECT_EQ(c[2].width, 5);
    EXPECT_EQ(c[3].kind, FieldKind::Decimal);
    EXPECT_EQ(c[3].precision, 18);
    EXPECT_EQ(c[3].scale, 2);
    EXPECT_EQ(c[4].scale, 3);
    EXPECT_EQ(c[4].precision, 18); // NUMERIC(15,3) is stored in 64 bits
    EXPECT_EQ(c[5].precision, 4);  // NUMERIC(4,2) in 16
    // Expected kinds for columns 6 to 16 in select order: SM, BIG, F, D, DT, TM, TS, FLAG, MEMO,
    // PIC, UNI. FLOAT and DOUBLE PRECISION both report Float.
    const FieldKind kinds[] = {FieldKind::SmallInt,  FieldKind::BigInt,  FieldKind::Float,
                               FieldKind::Float,     FieldKind::Date,    FieldKind::Time,
                               FieldKind::Timestamp, FieldKind::Boolean, FieldKind::Memo,
                               FieldKind::Blob,      FieldKind::String};
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(c[6 + i].kind, kinds[i]) << c[6 + i].name;
    EXPECT_EQ(c[16].width, 10);          // characters, not bytes
    EXPECT_TRUE(c[17].relation.empty()); // an expression

    // The single ? is compared with ID, so its described kind is Integer.
    ASSERT_EQ(select.parameters().size(), 1u);
    EXPECT_EQ(select.parameters()[0].kind, FieldKind::Integer);
    auto insert = attachment.prepare("INSERT INTO KINDS (ID) VALUES (?)");
    // An INSERT returns no rows, so it describes no columns.
    EXPECT_FALSE(insert.returnsRows());
    EXPECT_TRUE(insert.columns().empty());
}

TEST_F(AttachmentTest, AStatementPreparedOnceRunsManyTimes) {
    auto insert = attachment.prepare("INSERT INTO KINDS (ID, NAME) VALUES (?, ?)");
    auto select = attachment.prepare("SELECT NAME FROM KINDS WHERE ID = ?");
    for (std::int64_t id = 1; id <= 3; ++id)
        insert.execute({id, "item " + std::to_string(id)});
    // IDs are read in reverse order, so each open must bind its new parameter rather than continue
    // where the previous cursor stopped.
    for (std::int64_t id = 3; id >= 1; --id) {
        auto cursor = select.open({id});
        // ID is a key, so exactly one row matches, and the second next() returns nullopt.
        EXPECT_EQ(cursor.next(), (std::optional<Row>{{"item " + std::to_string(id)}}));
        EXPECT_EQ(cursor.next(), std::nullopt);
    }
}

TEST_F(AttachmentTest, DatabaseErrorsCarryFirebirdsMessageAndSqlState) {
    const struct {
        const char* sql;
        const char* message;
        const char* sqlState;
    } cases[] = {
        {"SELECT * FROM NO_SUCH_TABLE", "Table unknown\n-NO_SUCH_TABLE", "42S02"},
        {"SELECT NO_SUCH_COLUMN FROM KINDS", "Column unknown\n-NO_SUCH_COLUMN", "42S22"},
        {"SELEC 1 FROM RDB$DATABASE", "Token unknown", "42000"},
    };
    // Each bad statement fails at prepare, so the error comes from the database parsing the text,
    // before anything runs.
    for (const auto& c : cases) {
        try {
            attachment.prepare(c.sql);
            ADD_FAILURE() << c.sql << ": no error";
        } catch (const DatabaseError& e) {
            // The message is matched as a substring, so the check does not depend on the rest of
            // the database's text.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.sqlState(), c.sqlState) << c.sql;
            // Each of these errors carries a nonzero GDS code and a negative SQLCODE.
            EXPECT_NE(e.gdsCode(), 0);
            EXPECT_LT(e.sqlCode(), 0);
        }
    }
    auto insert = attachment.prepare("INSERT INTO KINDS (ID) VALUES (?)");
    insert.execute({std::int64_t{1}});
    try {
        // A second insert with the same ID breaks the primary key and reports SQLSTATE 23000.
        insert.execute({std::int64_t{1}});
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY"),
                  std::string::npos)
            << e.what();
        EXPECT_EQ(e.sqlState(), "23000");
    }
}

TEST_F(AttachmentTest, ATransactionRollsBackUnlessCommitted) {
    auto insert = attachment.prepare("INSERT INTO KINDS (ID) VALUES (?)");
    {
        // Leaving this block destroys tx without a commit, which rolls back ID 1.
        auto tx = attachment.startTransaction();
        insert.execute(tx, {std::int64_t{1}});
        EXPECT_TRUE(tx.active());
    } // destroyed: rolled back
    {
        auto tx = attachment.startTransaction();
        insert.execute(tx, {std::int64_t{2}});
        // After rollback the transaction is inactive. Both executing in it and committing it are
        // misuse, raised as std::logic_error.
        tx.rollback();
        EXPECT_FALSE(tx.active());
        EXPECT_THROW(insert.execute(tx, {std::int64_t{3}}), std::logic_error);
        EXPECT_THROW(tx.commit(), std::logic_error);
    }
    auto tx = attachment.startTransaction();
    insert.execute(tx, {std::int64_t{4}});
    // Not visible to others before the commit; read committed sees it after.
    EXPECT_EQ(db.query("SELECT ID FROM KINDS"), std::vector<Row>{});
    // Only ID 4 remains: ID 1 was rolled back on destruction, ID 2 explicitly, and ID 3 never ran.
    tx.commit();
    EXPECT_EQ(db.query("SELECT ID FROM KINDS"), (std::vector<Row>{{std::int64_t{4}}}));
}

TEST_F(AttachmentTest, StatementsOutsideATransactionCommitAtOnce) {
    // With no transaction given, execute commits at once, so db sees the row right away.
    attachment.prepare("INSERT INTO KINDS (ID) VALUES (1)").execute({});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KINDS"), Value{std::int64_t{1}});

    // A cursor of its own commits when it closes, here at its end.
    auto cursor = attachment.prepare("SELECT ID FROM KINDS").open({});
    // The cursor describes its columns just as its statement does.
    EXPECT_EQ(cursor.columns().at(0).name, "ID");
    EXPECT_EQ(cursor.next(), (std::optional<Row>{{std::int64_t{1}}}));
    EXPECT_EQ(cursor.next(), std::nullopt);
    // Asking again after the end keeps returning nullopt.
    EXPECT_EQ(cursor.next(), std::nullopt);
    // Closing after the end is allowed.
    cursor.close();

    // A cursor inside a transaction sees the transaction's own writes.
    auto tx = attachment.startTransaction();
    attachment.prepare("INSERT INTO KINDS (ID) VALUES (2)").execute(tx, {});
    auto inTx = attachment.prepare("SELECT COUNT(*) FROM KINDS").open(tx, {});
    // A count of 2 is the committed row 1 plus row 2, which is written in tx but not committed.
    EXPECT_EQ(inTx.next(), (std::optional<Row>{{std::int64_t{2}}}));
    inTx.close();
    // The cursor is closed before the rollback, which then discards row 2.
    tx.rollback();
}

// A read on its own needs nothing written: its transaction is read-only, whose start and end
// cost the database no write (a read-write one waits for a forced write at its commit). It
// still sees what was committed after the statement was prepared.
TEST_F(AttachmentTest, ACursorOfItsOwnReadsInAReadOnlyTransaction) {
    // MON$READ_ONLY is read from the row of CURRENT_TRANSACTION, so it shows the mode of whatever
    // transaction the cursor runs in.
    auto select = attachment.prepare("SELECT MON$READ_ONLY, (SELECT COUNT(*) FROM KINDS) "
                                     "FROM MON$TRANSACTIONS "
                                     "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION");
    // The row is committed after the prepare. A count of 1 then shows that the cursor's own
    // transaction begins at open, not at prepare.
    attachment.prepare("INSERT INTO KINDS (ID) VALUES (1)").execute({});
    auto cursor = select.open({});
    // The first column is 1, meaning read-only. The second is the row committed after the prepare.
    EXPECT_EQ(cursor.next(), (std::optional<Row>{{std::int64_t{1}, std::int64_t{1}}}));
    cursor.close();

    // Inside a transaction of the caller's, a cursor reads and writes as the transaction does.
    auto tx = attachment.startTransaction();
    auto inTx = select.open(tx, {});
    // 0 here: the caller's transaction is read-write.
    EXPECT_EQ(inTx.next(), (std::optional<Row>{{std::int64_t{0}, std::int64_t{1}}}));
    inTx.close();
    tx.rollback();
}

TEST_F(AttachmentTest, ACursorOutlivesItsStatement) {
    attachment.prepare("INSERT INTO KINDS (ID) VALUES (1)").execute({});
    // std::optional lets the cursor be built inside the block and used after `select` is
    // destroyed.
    std::optional<Cursor> cursor;
    {
        auto select = attachment.prepare("SELECT ID FROM KINDS");
        cursor.emplace(select.open({}));
    }
    // The cursor still fetches after its statement object is gone.
    EXPECT_EQ(cursor->next(), (std::optional<Row>{{std::int64_t{1}}}));
}

TEST(SuiteSchemaTest, RunsTheItemProcedureWithItsEighteenParameters) {
    auto db = TestDatabase::embedded(Seed::Small);
    Attachment attachment(db.params());
    auto proc = attachment.prepare(
        "EXECUTE PROCEDURE INSERT_MT(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // One described parameter for each of the 18 placeholders. A procedure run by EXECUTE
    // PROCEDURE reports no rows.
    ASSERT_EQ(proc.parameters().size(), 18u);
    EXPECT_FALSE(proc.returnsRows());
    // Values in the procedure's parameter order, mixing integers, text, doubles, a Time and NULLs.
    // The database converts each to its declared parameter type.
    const Row params = {std::int64_t{9},
                        std::int64_t{1},
                        Null{},
                        "2",
                        "Pão de Queijo",
                        Null{},
                        1.5,
                        Null{},
                        Null{},
                        Time{13, 0, 0, 0},
                        Null{},
                        "Sem sal",
                        std::int64_t{101},
                        "Maria da Silva",
                        "Maria da Silva",
                        Null{},
                        "10.0.0.21",
                        1.0};
    proc.execute(params);
    // UNITARIO of 4.00 is not among the parameters, and TOTAL is 6.00, which is 1.5 times 4.00.
    // QUANTIDADE comes back as 1.500 at scale 3.
    EXPECT_EQ(db.query("SELECT COD_ORIGEM, DESCRICAO, QUANTIDADE, UNITARIO, TOTAL, HORA, OBS "
                       "FROM MESAS_ITENS WHERE COD_ORIGEM = 9"),
              (std::vector<Row>{{std::int64_t{9}, "Pão de Queijo", Decimal{1500, 3},
                                 Decimal{400, 2}, Decimal{600, 2}, Time{13, 0, 0, 0}, "Sem sal"}}));

    Row unknownTable = params;
    // With 99 as the second parameter, the procedure fails with its own message. The accented text
    // must come back decoded from the code page.
    unknownTable[1] = std::int64_t{99};
    try {
        proc.execute(unknownTable);
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Mesa ou cartão 99 não encontrado."),
                  std::string::npos)
            << e.what();
    }
}

TEST(AttachTest, APathThatNamesNoDatabaseGivesTheDatabasesErrorText) {
    const std::string notADatabase = ::testing::TempDir() + "zelta-not-a-database.fdb";
    {
        // Larger than a database header: a short file makes the engine wait for the rest.
        std::ofstream out(notADatabase);
        // 2000 lines of 23 bytes make 46000 bytes, well past the size the existing comment asks
        // for.
        for (int i = 0; i < 2000; ++i)
            out << "just text, no database\n";
    }
    const struct {
        std::string path;
        const char* message;
        const char* sqlState;
    } cases[] = {
        {"/nonexistent/folder/DB_ZELTACARDEL.FDB",
         "I/O error during \"open\" operation for file \"/nonexistent/folder/DB_ZELTACARDEL.FDB\""
         "\n-Error while trying to open file\n-No such file or directory",
         "08001"},
        {"", "No such file or directory", "08001"},
        {::testing::TempDir(), "Is a directory", "08001"},
        {notADatabase, "is not a valid database", "HY000"},
        // Nothing listens on port 1: a server that is down.
        {"127.0.0.1/1:/tmp/DB_ZELTACARDEL.FDB", "Unable to complete network request to host",
         "08006"},
    };
    for (const auto& c : cases) {
        // Each case starts from default parameters with only database, user and password set.
        AttachmentParams params;
        params.database = c.path;
        params.user = "DUZADAD";
        params.password = "whatever";
        try {
            // Attaching happens in the constructor, so a failure throws before any Attachment
            // object exists.
            Attachment attachment(params);
            ADD_FAILURE() << c.path << ": attached";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // A path that cannot be opened gives 08001, a file that is no database gives HY000,
            // and a server that does not answer gives 08006.
            EXPECT_EQ(e.sqlState(), c.sqlState) << c.path;
        }
    }
    // Removes the scratch file made above.
    std::remove(notADatabase.c_str());
}

TEST(AttachTest, TwoAttachmentsWorkAtOnceOnTwoThreadsAndDetachWhenTheyGo) {
    auto db = TestDatabase::embedded(Seed::Small);
    // Counts user attachments other than db's own, excluding system ones, so only the two
    // Attachments below are counted.
    const auto others = "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                        "CURRENT_CONNECTION AND MON$USER = 'DUZADAD' AND MON$SYSTEM_FLAG = 0";
    auto first = std::make_unique<Attachment>(db.params());
    auto second = std::make_unique<Attachment>(db.params());
    // Both Attachments are attached as soon as they are constructed.
    EXPECT_EQ(db.scalar(others), Value{std::int64_t{2}});

    // Each thread uses only its own attachment, statements and terminal number. After the i-th
    // insert for a terminal, exactly i rows carry that NR.
    const auto work = [](Attachment& attachment, std::int64_t terminal) {
        auto insert = attachment.prepare("INSERT INTO PDA_ATIVO (NR, IP) VALUES (?, ?)");
        auto select = attachment.prepare("SELECT COUNT(*) FROM PDA_ATIVO WHERE NR = ?");
        for (int i = 1; i <= 50; ++i) {
            insert.execute({terminal, "10.0.0." + std::to_string(terminal)});
            auto cursor = select.open({terminal});
            EXPECT_EQ(cursor.next(), (std::optional<Row>{{std::int64_t{i}}}));
        }
    };
    // std::ref passes the Attachment by reference, since std::thread otherwise copies its
    // arguments.
    std::thread a(work, std::ref(*first), 1);
    std::thread b(work, std::ref(*second), 2);
    a.join();
    b.join();

    // Destroying an Attachment detaches it at once, so the count drops by one after each reset.
    first.reset();
    EXPECT_EQ(db.scalar(others), Value{std::int64_t{1}});
    second.reset();
    EXPECT_EQ(db.scalar(others), Value{std::int64_t{0}});
}

class ServerAttachTest : public test::ServerDatabaseTest {};

TEST_F(ServerAttachTest, AttachesThroughTheServerWithThePassword) {
    auto db = createOnServer(Seed::Small);
    // The path starts with a host prefix, so the attachment goes over the network instead of
    // through the embedded engine.
    EXPECT_EQ(db.path().rfind("127.0.0.1/", 0), 0u);
    Attachment attachment(db.params());
    auto cursor = attachment
                      .prepare("SELECT MON$REMOTE_PROTOCOL, CURRENT_USER FROM MON$ATTACHMENTS "
                               "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                      .open({});
    const auto row = cursor.next();
    ASSERT_TRUE(row);
    EXPECT_NE((*row)[0], Value{Null{}}); // TCP, not the embedded engine
    EXPECT_EQ(std::get<std::string>((*row)[1]).substr(0, 7), "DUZADAD");
    cursor.close();
    // db reads accented seed text through its own connection to the same server database.
    EXPECT_EQ(db.scalar("SELECT NOME FROM ESTOQUE WHERE CODIGO = 2"), Value{"Pão de Queijo"});

    AttachmentParams wrong = db.params();
    // A wrong password must fail with SQLSTATE 28000, an authorization error.
    wrong.password = "not-the-password";
    try {
        Attachment refused(wrong);
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), "28000") << e.what();
    }
}

} // namespace
} // namespace zelta::firebird
