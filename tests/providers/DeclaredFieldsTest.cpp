// A declared field list against a database that does not fit it: a missing column, a column
// of another kind, a shorter or an extra column.

#include "tests/providers/ProviderFixture.h"

#include <gmock/gmock.h>

namespace zelta::tests {
namespace {

namespace json = boost::json;

// One altered schema: `name` labels the instance, and `sql` changes the seed before the provider
// opens.
struct AlteredTable {
    const char* name;
    const char* sql; // run on the small seed
    const char* provider;
    const char* error; // empty: the request succeeds
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const AlteredTable& table, std::ostream* out) {
    *out << table.name;
}

class DeclaredFields : public ProviderTest, public ::testing::WithParamInterface<AlteredTable> {
protected:
    // GetParam() is available in the constructor, so the schema is altered as the database is
    // built.
    DeclaredFields() : ProviderTest(test::Seed::Small, GetParam().sql) {}
};

// After the failure, dspAux, given owner data "1", still delivers its one row, so the failed open
// left the session usable.
TEST_P(DeclaredFields, OpeningFailsWithTheFieldNamed) {
    const auto& c = GetParam();
    EXPECT_EQ(failure("AS_GetRecords", {c.provider, -1, nullptr, 1, "", nullptr, nullptr}),
              c.error);
    // The data set is closed again and the session goes on.
    EXPECT_EQ(getRecords("dspAux", -1, 0, nullptr, json::array{"1", nullptr, ""}).recsOut, 1);
}

// Each case changes one column the provider declares; the error names that field, and for a
// changed kind both the declared and the actual type.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclaredFields,
    ::testing::Values(
        AlteredTable{"MissingColumn", "ALTER TABLE OBSERVACOES DROP GRUPO;", "dspObservacoes",
                     "Field 'GRUPO' not found"},
        AlteredTable{"WiderInteger",
                     "ALTER TABLE TOUCH_CLASSES DROP CONSTRAINT PK_TOUCH_CLASSES;"
                     "ALTER TABLE TOUCH_CLASSES ALTER COLUMN ID TYPE BIGINT;",
                     "dspClasses",
                     "Type mismatch for field 'ID', expecting: integer actual: bigint"},
        AlteredTable{"TimestampForDate",
                     "ALTER TABLE OBSERVACOES DROP DATA_ATUALIZA;"
                     "ALTER TABLE OBSERVACOES ADD DATA_ATUALIZA TIMESTAMP;",
                     "dspObservacoes",
                     "Type mismatch for field 'DATA_ATUALIZA', expecting: date actual: timestamp"},
        AlteredTable{"TextForInteger",
                     "ALTER TABLE FUNCIONARIOS DROP COD_FUNC;"
                     "ALTER TABLE FUNCIONARIOS ADD COD_FUNC VARCHAR(10);",
                     "dspFuncionarios",
                     "Type mismatch for field 'COD_FUNC', expecting: integer actual: string"}),
    [](const auto& info) { return std::string(info.param.name); });

// DESCRICAO is re-created at 40 characters, so it holds no values; EXTRA is an undeclared column;
// and TIPO is moved to third place, out of its declared position.
class NarrowerColumns : public ProviderTest {
protected:
    NarrowerColumns()
        : ProviderTest(test::Seed::Small,
                       "ALTER TABLE TOUCH_CLASSES DROP DESCRICAO;"
                       "ALTER TABLE TOUCH_CLASSES ADD DESCRICAO VARCHAR(40);"
                       "ALTER TABLE TOUCH_CLASSES ADD EXTRA INTEGER;"
                       "ALTER TABLE TOUCH_CLASSES ALTER COLUMN TIPO POSITION 3;") {}
};

// The packet keeps the declared fields in their declared order, leaves EXTRA out, and takes the
// width 40 from the column; DESCRICAO is null because the re-added column has no values.
TEST_F(NarrowerColumns, DeliverExactlyTheDeclaredFieldsWithTheColumnsOwnShorterWidth) {
    auto r = getRecords("dspClasses");
    EXPECT_EQ(r.packet.at("fields"), json::parse(R"([
        {"name":"ID","type":"integer","required":true},
        {"name":"TIPO","type":"string","width":1},
        {"name":"DESCRICAO","type":"string","width":40}])"));
    EXPECT_EQ(r.rows().at(0), json::parse(R"([1,"P",null])"));
}

} // namespace
} // namespace zelta::tests
