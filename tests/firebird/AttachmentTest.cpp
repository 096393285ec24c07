#include "firebird/Attachment.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace zelta::firebird {
namespace {

using test::Seed;
using test::TestDatabase;

TEST(AttachmentTest, ReadsTheSmallSeed) {
    auto db = TestDatabase::embedded(Seed::Small);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ESTOQUE"), Value{std::int64_t{7}});
    EXPECT_EQ(db.scalar("SELECT NOME FROM ESTOQUE WHERE CODIGO = 2"), Value{std::string("Pão de Queijo")});
}

} // namespace
} // namespace zelta::firebird
