// Finishing a loaded design: the requested schema (absent when none was asked for) and name,
// every item's original name, and the refusal of a table without columns.
#include <gtest/gtest.h>

#include "db/design_load/design_load.hpp"
#include "feed.hpp"

namespace quorv::db {
namespace {

// Both cases pass a hand-built design straight to finish_table_design and read what it returns:
// the finished design on success, a message and an error kind on refusal. No reader runs here.
TEST(FinishDesign, NamesAndOriginals) {
    TableDesign loaded;
    loaded.schema = "public";
    // Neither this name nor the schema above survives: the arguments of each call decide both.
    loaded.name = "ignored";
    ColumnDef a;
    a.name = "a";
    // An original that is already set is overwritten with the item's own name, so "stale" must
    // come out as "a".
    a.original = "stale";
    loaded.columns = {a};
    loaded.indexes = {{std::nullopt, "i", {}, false, false, std::nullopt, std::nullopt, std::nullopt}};
    loaded.foreignKeys = {{std::nullopt, "f", {}, std::nullopt, "p", {}, std::nullopt, std::nullopt}};
    loaded.checks = {{std::nullopt, "c", "a > 0"}};
    loaded.triggers = {{std::nullopt, "t", "CREATE TRIGGER t"}};

    auto finished = finish_table_design(loaded, std::nullopt, "orders");
    ASSERT_TRUE(finished) << finished.message();
    EXPECT_EQ(finished->schema, std::nullopt);
    EXPECT_EQ(finished->originalName, "orders");
    EXPECT_EQ(finished->name, "orders");
    EXPECT_EQ(finished->columns[0].original, "a");
    EXPECT_EQ(finished->indexes[0].original, "i");
    EXPECT_EQ(finished->foreignKeys[0].original, "f");
    EXPECT_EQ(finished->checks[0].original, "c");
    EXPECT_EQ(finished->triggers[0].original, "t");

    auto in_sales = finish_table_design(loaded, "sales", "orders");
    ASSERT_TRUE(in_sales);
    EXPECT_EQ(in_sales->schema, "sales");
}

TEST(FinishDesign, NoColumnIsNotFound) {
    // The message carries the table name alone; the schema "s" does not appear in it.
    auto missing = finish_table_design(TableDesign{}, "s", "ghost");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Table ghost was not found");
    EXPECT_EQ(missing.error().kind.general, Errc::not_found);
}

}  // namespace
}  // namespace quorv::db
