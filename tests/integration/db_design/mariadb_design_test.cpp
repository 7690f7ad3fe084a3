// Designs carried out on MariaDB: auto-increment, unsigned, a two-column key, a check, virtual and
// stored generated columns, a prefix index, table options; then altered with column positions; a
// failing step leaves the steps before it in place and says so.
#include <gtest/gtest.h>

#include <algorithm>

#include "design_builders.hpp"
#include "design_peers.hpp"

namespace quorv::db::design_test {
namespace {

using ::design_test::as_loaded;
using ::design_test::col;
using ::design_test::table;
using Rows = std::vector<std::string>;

// Column positions matter as much as names here, because the alter step later picks columns by
// index: id 0, shop 1, name 2, price 3, gross 4, double_price 5. Inserting a column in this list
// shifts what that step moves and renames.
TableDesign items_design() {
    ColumnDef id = col("id", "int");
    id.notNull = true;
    id.autoIncrement = true;
    id.unsigned_ = true;
    ColumnDef shop = col("shop", "int");
    shop.notNull = true;
    ColumnDef name = col("name", "varchar");
    name.length = 100;
    // The apostrophe is deliberate: the comment has to survive being written as an SQL string
    // literal and read back unchanged.
    name.comment = "it's the name";
    ColumnDef price = col("price", "decimal");
    price.length = 10;
    price.scale = 2;
    // The default is given as text and takes the column's scale, so "0" on decimal(10,2) reads
    // back as 0.00.
    price.default_ = "0";
    ColumnDef gross = col("gross", "decimal");
    gross.length = 12;
    gross.scale = 2;
    // With generatedStored left unset the column is expected to come back as VIRTUAL GENERATED;
    // double_price sets it and comes back as STORED GENERATED.
    gross.generated = "price * 1.2";
    ColumnDef stored = col("double_price", "decimal");
    stored.length = 12;
    stored.scale = 2;
    stored.generated = "price * 2";
    stored.generatedStored = true;
    TableDesign d = table("items", {id, shop, name, price, gross, stored});
    // id leads the key because InnoDB wants an auto-increment column to be the first column of
    // some index, and this key is the only index that holds it.
    d.primaryKey = {"id", "shop"};
    d.checks = {{std::nullopt, "price_positive", "price >= 0"}};
    IndexDef by_name;
    by_name.name = "ix_name";
    // The last value is the prefix length: the first 10 characters of name are indexed, which the
    // catalogue reports as sub_part 10. The false leaves the column ascending.
    by_name.columns = {{"name", false, 10u}};
    d.indexes = {by_name};
    d.options.engine = "InnoDB";
    d.options.charset = "utf8mb4";
    // No row is inserted before the read-back, so the table still reports exactly 1000 as its next
    // value.
    d.options.autoIncrement = 1000;
    d.comment = "Items";
    return d;
}

TEST_F(DesignCase, MariadbCreateThenAlter) {
    auto conn = mariadb_session("shop");
    ASSERT_TRUE(conn);
    const TableDesign created = items_design();
    // The schema comes from the command (the database named) when the design has none.
    TableDesign in_shop = created;
    in_shop.schema = "shop";
    const EditPreview plan = statements(Engine::mariadb, std::nullopt, in_shop);
    // DDL in MariaDB commits implicitly, so a plan of several statements cannot be undone as a
    // whole and must not claim that it can.
    EXPECT_FALSE(plan.transactional);
    Status made = apply(*conn, Engine::mariadb, std::nullopt, in_shop);
    ASSERT_TRUE(made.ok()) << made.message();

    // Each row comes back as one string with its values joined by "|". MariaDB reports the default
    // of a nullable column without one as the text NULL, while a NOT NULL column without a default
    // has a real null there, which coalesce turns into "-". That is why name shows NULL and shop
    // shows "-".
    EXPECT_EQ(rows(*conn,
                   "SELECT column_name, column_type, is_nullable, coalesce(column_default, '-'), extra, "
                   "coalesce(generation_expression, '-'), column_comment FROM information_schema.columns "
                   "WHERE table_schema = 'shop' AND table_name = 'items' ORDER BY ordinal_position"),
              (Rows{"id|int(10) unsigned|NO|-|auto_increment|-|", "shop|int(11)|NO|-||-|",
                    "name|varchar(100)|YES|NULL||-|it's the name", "price|decimal(10,2)|YES|0.00||-|",
                    "gross|decimal(12,2)|YES|NULL|VIRTUAL GENERATED|`price` * 1.2|",
                    "double_price|decimal(12,2)|YES|NULL|STORED GENERATED|`price` * 2|"}));
    // sub_part is null when the whole column is indexed, hence "-" for both key columns. The sort
    // ignores case, so ix_name comes before PRIMARY.
    EXPECT_EQ(rows(*conn,
                   "SELECT index_name, column_name, seq_in_index, coalesce(sub_part, '-') FROM "
                   "information_schema.statistics WHERE table_schema = 'shop' AND table_name = 'items' "
                   "ORDER BY index_name, seq_in_index"),
              (Rows{"ix_name|name|1|10", "PRIMARY|id|1|-", "PRIMARY|shop|2|-"}));
    EXPECT_EQ(rows(*conn,
                   "SELECT constraint_name, check_clause FROM information_schema.check_constraints "
                   "WHERE constraint_schema = 'shop' AND table_name = 'items'"),
              Rows{"price_positive|`price` >= 0"});
    // The design sets a character set but no collation, so the collation expected here is the
    // server's default one for utf8mb4.
    EXPECT_EQ(
        rows(*conn,
             "SELECT engine, table_collation, auto_increment, table_comment FROM information_schema.tables "
             "WHERE table_schema = 'shop' AND table_name = 'items'"),
        Rows{"InnoDB|utf8mb4_general_ci|1000|Items"});

    // Altered: price moved to the front, a column added after name, name renamed and the comment
    // of the table changed.
    const TableDesign loaded = as_loaded(in_shop);
    // loaded stays untouched as the old side of the comparison, and only this copy is edited;
    // apply gets both and works out the steps between them.
    TableDesign next = loaded;
    // Rotating the first four entries by three turns id, shop, name, price into price, id, shop,
    // name and leaves gross and double_price where they were.
    std::rotate(next.columns.begin(), next.columns.begin() + 3, next.columns.begin() + 4);
    // After the rotation name sits at index 3, so index 4 is the place right behind it, before
    // gross.
    next.columns.insert(next.columns.begin() + 4, col("note", "text"));
    // This must come after the rotation, since index 3 was price before it. Only the column entry
    // changes; the index entry in next still lists the column as name.
    next.columns[3].name = "title";
    next.comment = "Things";
    // An empty list on the new side means that price_positive has to be dropped, which the count
    // of 0 below confirms.
    next.checks.clear();
    Status altered = apply(*conn, Engine::mariadb, loaded, next);
    ASSERT_TRUE(altered.ok()) << altered.message();
    EXPECT_EQ(rows(*conn,
                   "SELECT column_name FROM information_schema.columns WHERE table_schema = 'shop' AND "
                   "table_name = 'items' ORDER BY ordinal_position"),
              (Rows{"price", "id", "shop", "title", "note", "gross", "double_price"}));
    EXPECT_EQ(
        rows(*conn,
             "SELECT table_comment, (SELECT count(*) FROM information_schema.check_constraints WHERE "
             "constraint_schema = 'shop' AND table_name = 'items') FROM information_schema.tables WHERE "
             "table_schema = 'shop' AND table_name = 'items'"),
        Rows{"Things|0"});
}

// The design needs three steps: create the table, add ix_a, add ix_b. The last one names column b,
// which the table does not have, so the failure comes after two steps have already taken effect.
TEST_F(DesignCase, MariadbFailingStepKeepsTheStepsBefore) {
    auto conn = mariadb_session("shop");
    ASSERT_TRUE(conn);
    TableDesign d = table("steps", {col("a", "int")});
    d.schema = "shop";
    IndexDef ok_index;
    ok_index.name = "ix_a";
    ok_index.columns = {{"a", false, std::nullopt}};
    IndexDef bad_index;
    bad_index.name = "ix_b";
    bad_index.columns = {{"b", false, std::nullopt}};
    d.indexes = {ok_index, bad_index};
    Status failed = apply(*conn, Engine::mariadb, std::nullopt, d);
    ASSERT_FALSE(failed.ok());
    // The start and the end of the message are checked separately because the server's own error
    // text stands between them.
    EXPECT_TRUE(failed.message().starts_with("Step 3 of 3 failed: ")) << failed.message();
    EXPECT_TRUE(
        failed.message().ends_with(". MySQL applies each step on its own, so the ones before it are in "
                                   "place; reopen the table to see where it stands."))
        << failed.message();
    // Finding ix_a shows that both the table and the first index outlived the failure. The table
    // has no key, so no other index can appear in the list.
    EXPECT_EQ(rows(*conn,
                   "SELECT index_name FROM information_schema.statistics WHERE table_schema = 'shop' AND "
                   "table_name = 'steps'"),
              Rows{"ix_a"});
}

}  // namespace
}  // namespace quorv::db::design_test
