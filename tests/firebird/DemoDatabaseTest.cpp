/*
 * Checks that the demo seed of the embedded test database holds a restaurant's data: row counts in
 * the stock, touch-class, staff, observation, config, cash-opening and table-item tables, a known
 * product name, and each stored product picture read back through an Attachment cursor at its full
 * length.
 */
#include "firebird/Attachment.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace zelta::firebird {
namespace {

using test::Row;
using test::Seed;
using test::TestDatabase;

// std::get throws std::bad_variant_access when the scalar holds anything other than int64, which
// fails the test instead of comparing a wrong type.
std::int64_t count(const TestDatabase& db, const std::string& sql) {
    return std::get<std::int64_t>(db.scalar(sql));
}

TEST(DemoDatabaseTest, HoldsARestaurantsData) {
    auto db = TestDatabase::embedded(Seed::Demo);
    EXPECT_GE(count(db, "SELECT COUNT(*) FROM ESTOQUE"), 2000);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM ESTOQUE WHERE N_EXIBIR_CARDAPIO = 'S'"), 0);
    // A null price and a zero price are both required, so the seed covers two distinct
    // missing-price cases.
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM ESTOQUE WHERE PRECO_VENDA IS NULL"), 0);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM ESTOQUE WHERE PRECO_VENDA = 0"), 0);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM TOUCH_CLASSES"), 10);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM FUNCIONARIOS WHERE SENHA IS NOT NULL"), 10);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM OBSERVACOES"), 10);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CONFIG"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM ABERT_CAIXA WHERE STATUS = 'A'"), 1);
    EXPECT_GT(count(db, "SELECT COUNT(*) FROM MESAS_ITENS"), 0);
    // FIRST 1 with ORDER BY CODIGO picks the lowest code, so the result is deterministic when
    // several names share the prefix.
    EXPECT_EQ(db.scalar("SELECT FIRST 1 NOME FROM ESTOQUE WHERE NOME STARTING WITH 'Pão de "
                        "Queijo' ORDER BY CODIGO"),
              Value{"Pão de Queijo Simples"});

    // Every picture comes back whole, the large ones included.
    Attachment attachment(db.params());
    auto cursor = attachment
                      .prepare("SELECT IMG_TOUCH, OCTET_LENGTH(IMG_TOUCH) FROM ESTOQUE "
                               "WHERE IMG_TOUCH IS NOT NULL")
                      .open({});
    int pictures = 0, large = 0;
    while (auto row = cursor.next()) {
        const auto& picture = std::get<Bytes>((*row)[0]).data;
        // The byte count read through the cursor must equal the length the server reports, so a
        // picture cut short fails here.
        ASSERT_EQ(static_cast<std::int64_t>(picture.size()), std::get<std::int64_t>((*row)[1]));
        // Bytes 1 to 3 of a PNG signature are the letters PNG; byte 0 is not ASCII.
        ASSERT_EQ(picture.substr(1, 3), "PNG");
        ++pictures;
        // The comparison adds 0 or 1; large means over 92160 bytes (90 × 1024).
        large += picture.size() > 90 * 1024;
    }
    EXPECT_GT(pictures, 1000);
    EXPECT_GE(large, 3);
}

} // namespace
} // namespace zelta::firebird
