// Turning a loaded design into an edited one: pairing, what counts as changed, the order of the
// statements and the table-level statements of PostgreSQL, MySQL, MariaDB and SQL Server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/design/alter_table.hpp"
#include "db/design/compare.hpp"
#include "db/design/create_table.hpp"
#include "design_builders.hpp"

namespace design_alter_test {

using namespace quorv::db;
using design_test::as_loaded;
using design_test::col;
using design_test::loaded;
using design_test::table;
using Statements = std::vector<std::string>;

// Each call builds an equal, independent design, so a test can use one as the old state and edit
// another. It has one of each part that can change, and the foreign key points back at the table
// itself. Because `refSchema` is unset, the expected SQL says REFERENCES "orders" without a
// schema.
TableDesign orders() {
    TableDesign d = table("orders", {col("id", "int"), col("tenant", "int"), col("parent", "int")});
    d.schema = "public";
    d.primaryKey = {"id"};
    d.primaryKeyName = "orders_pkey";
    IndexDef ix;
    ix.name = "ix_tenant";
    ix.columns = {{"tenant", false, std::nullopt}};
    // Upper case on purpose: a later test sets "btree" and expects no change.
    ix.method = "BTREE";
    d.indexes = {ix};
    ForeignKeyDef fk;
    fk.name = "fk_parent";
    fk.columns = {"parent"};
    fk.refTable = "orders";
    fk.refColumns = {"id"};
    // Written out although it is the default action, so that leaving it out can be compared with
    // it.
    fk.onDelete = "NO ACTION";
    d.foreignKeys = {fk};
    d.checks = {{std::nullopt, "positive", "id > 0"}};
    d.triggers = {
        {std::nullopt, "audit", "CREATE TRIGGER audit AFTER INSERT ON orders EXECUTE FUNCTION f()"}};
    // Marks the parts as existing ones. Without their originals they would count as new, and an
    // unchanged design would produce drops and creates.
    return as_loaded(d);
}

// A refusal is reported here and gives an empty list, so a test that expects no statements still
// fails when the call was refused. GoogleTest evaluates the streamed message only on failure, so
// the error is not read from a good result.
Statements alter(Engine engine, const TableDesign& o, const TableDesign& n) {
    auto r = alter_table_sql(engine, o, n);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r->statements : Statements{};
}

TEST(AlterTable, NothingChanged) {
    const TableDesign d = orders();
    for (Engine e : {Engine::postgres, Engine::mysql, Engine::mariadb, Engine::mssql, Engine::sqlite}) {
        auto r = alter_table_sql(e, d, d);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->statements.empty());
        // The flag depends on the engine, even when there is nothing to run: MySQL and MariaDB
        // commit implicitly at statements that change a table, so a series of them cannot be
        // rolled back.
        EXPECT_EQ(r->transactional, !is_mysql_family(e));
    }
}

TEST(AlterTable, RefusalsAndBlankName) {
    TableDesign n = orders();
    n.name = " ";
    EXPECT_EQ(alter_table_sql(Engine::postgres, orders(), n).error().message, "The table needs a name");
    // Redis is refused even though both designs are equal, so the engine is checked before any
    // comparison.
    EXPECT_EQ(alter_table_sql(Engine::redis, orders(), orders()).error().message, kNoTablesOnRedis);
    TableDesign o = orders();
    // Only the old design lacks the key's name. PostgreSQL and SQL Server drop a key by its
    // constraint name and so must refuse; MySQL has a single DROP PRIMARY KEY without a name and
    // carries the change out.
    o.primaryKeyName.reset();
    n = orders();
    n.primaryKey = {"id", "tenant"};
    for (Engine e : {Engine::postgres, Engine::mssql})
        EXPECT_EQ(alter_table_sql(e, o, n).error().message, kUnnamedPrimaryKey);
    EXPECT_EQ(alter(Engine::mysql, o, n),
              (Statements{"ALTER TABLE `public`.`orders` DROP PRIMARY KEY",
                          "ALTER TABLE `public`.`orders` ADD PRIMARY KEY (`id`, `tenant`)"}));
}

// Each field of an edited design stands for at most one existing column, and each column ends
// with a name of its own; the plain rename goes through on every engine.
TEST(AlterTable, EachExistingColumnHasOneHeir) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> columns;  // original (or null) and name
        std::string refusal;                                       // empty: the design is carried out
    };
    // The first two refusals are about two fields with one original, the third about names: its
    // fields come from "tenant" and "parent", which is allowed, but both end as "parent". The
    // messages quote the names in the order of the fields.
    const std::vector<Case> cases = {
        {"two fields claim one column",
         {{"id", "id"}, {"tenant", "tenant"}, {"parent", "parent"}, {"parent", "parent2"}},
         R"(Fields "parent" and "parent2" both stand for the existing field "parent"; only one can keep it)"},
        {"a renamed copy beside the column itself",
         {{"id", "id"}, {"tenant", "owner"}, {"parent", "parent"}, {"tenant", "tenant"}},
         R"(Fields "owner" and "tenant" both stand for the existing field "tenant"; only one can keep it)"},
        {"a rename into a name another field keeps",
         {{"id", "id"}, {"tenant", "parent"}, {"parent", "parent"}},
         R"(There are two fields named "parent")"},
        {"the ordinary rename", {{"id", "id"}, {"tenant", "owner"}, {"parent", "parent"}}, ""},
        {"a new field beside the kept ones",
         {{"id", "id"}, {"tenant", "tenant"}, {"parent", "parent"}, {nullptr, "note"}},
         ""},
    };
    for (const Case& c : cases) {
        TableDesign n = orders();
        // Only the columns are replaced. The key, index, foreign key and check stay, so a case
        // differs from the old design in its columns alone.
        n.columns.clear();
        for (const auto& [original, name] : c.columns) {
            ColumnDef column = col(name, "int");
            // A field without an original is a new column, which is what the null in the table of
            // cases stands for.
            if (original) column.original = original;
            n.columns.push_back(column);
        }
        for (Engine e : {Engine::postgres, Engine::mysql, Engine::mariadb, Engine::mssql, Engine::sqlite}) {
            auto r = alter_table_sql(e, orders(), n);
            if (c.refusal.empty()) {
                EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().message;
            } else {
                // ASSERT rather than EXPECT, because the next line reads the error and there is
                // none in a good result.
                ASSERT_FALSE(r.ok()) << c.what;
                EXPECT_EQ(r.error().message, c.refusal) << c.what;
            }
        }
    }
    TableDesign n = orders();
    // Changing the name alone leaves the original at "tenant", which makes this a rename and not a
    // drop and an add.
    n.columns[1].name = "owner";
    EXPECT_EQ(alter(Engine::postgres, orders(), n),
              Statements{R"(ALTER TABLE "public"."orders" RENAME COLUMN "tenant" TO "owner")"});
}

TEST(AlterTable, ClearedOriginalRecreatesTheIndex) {
    TableDesign n = orders();
    // The index is the same in every other respect. Without its original it is a new index and the
    // old one has no heir, and since both share a name the drop has to come first.
    n.indexes[0].original.reset();
    EXPECT_EQ(alter(Engine::postgres, orders(), n),
              (Statements{R"(DROP INDEX "public"."ix_tenant")",
                          R"(CREATE INDEX "ix_tenant" ON "public"."orders" ("tenant"))"}));
}

TEST(AlterTable, RenameComesFirst) {
    TableDesign n = orders();
    n.name = "orders_old";
    n.checks[0].expression = "id >= 0";
    // Once the table is renamed the old name no longer exists, so the statements after the first
    // must already use "orders_old".
    EXPECT_EQ(alter(Engine::postgres, orders(), n),
              (Statements{R"(ALTER TABLE "public"."orders" RENAME TO "orders_old")",
                          R"(ALTER TABLE "public"."orders_old" DROP CONSTRAINT "positive")",
                          R"(ALTER TABLE "public"."orders_old" ADD CONSTRAINT "positive" CHECK (id >= 0))"}));
    n = orders();
    n.name = "orders_old";
    EXPECT_EQ(alter(Engine::mysql, orders(), n),
              Statements{"RENAME TABLE `public`.`orders` TO `public`.`orders_old`"});
    // Both designs lose their schema, and the path falls back to `dbo`. The new name is given to
    // sp_rename without a schema, as that procedure takes it literally.
    n.schema.reset();
    TableDesign o = orders();
    o.schema.reset();
    EXPECT_EQ(alter(Engine::mssql, o, n), Statements{"EXEC sp_rename N'dbo.orders', N'orders_old'"});
    // The current name is the new design's originalName when it has one.
    n.originalName = "elsewhere";
    EXPECT_EQ(alter(Engine::mssql, o, n), Statements{"EXEC sp_rename N'dbo.elsewhere', N'orders_old'"});
}

TEST(AlterTable, RenamePathsWithDotsAreBracketQuoted) {
    TableDesign o = table("a.b", {loaded(col("x", "int"))});
    o.originalName = "a.b";
    TableDesign n = o;
    n.name = "c";
    // A dot inside a name would read as a separator, so "a.b" has to be bracketed. The new name is
    // not a path and stays plain.
    EXPECT_EQ(alter(Engine::mssql, o, n), Statements{"EXEC sp_rename N'[dbo].[a.b]', N'c'"});
    // One part that needs quoting puts brackets round each part of its path, so `dbo` becomes
    // `[dbo]` beside `a]b`. A closing bracket is doubled inside them, an opening one is not. An
    // empty part alone does not call for brackets.
    struct Case {
        std::vector<std::string> parts;
        std::string path;
    } cases[] = {
        {{"dbo", "orders"}, "dbo.orders"},
        {{"dbo", "a]b"}, "[dbo].[a]]b]"},
        {{"my schema", "t"}, "[my schema].[t]"},
        {{"dbo", "t", "[c"}, "[dbo].[t].[[c]"},
        {{"", "t"}, ".t"},
    };
    for (const Case& c : cases) EXPECT_EQ(mssql_rename_path(c.parts), c.path);
}

TEST(AlterTable, ForeignKeyComparison) {
    const TableDesign o = orders();
    TableDesign n = orders();
    n.foreignKeys[0].onDelete.reset();  // NO ACTION and absent are the same
    EXPECT_TRUE(alter(Engine::postgres, o, n).empty());
    n.foreignKeys[0].onDelete = "no action";
    EXPECT_TRUE(alter(Engine::postgres, o, n).empty());
    TableDesign absent = orders();
    absent.foreignKeys[0].onDelete.reset();
    n.foreignKeys[0].onDelete = "";  // present and not NO ACTION: changed
    // A foreign key is changed by dropping it and adding it again. The empty action counts as a
    // change but writes no ON DELETE clause.
    EXPECT_EQ(
        alter(Engine::postgres, absent, n),
        (Statements{
            R"(ALTER TABLE "public"."orders" DROP CONSTRAINT "fk_parent")",
            R"(ALTER TABLE "public"."orders" ADD CONSTRAINT "fk_parent" FOREIGN KEY ("parent") REFERENCES "orders" ("id"))"}));
    n = orders();
    // A new name alone is enough to rebuild the key. NO ACTION is the default and is left out of
    // the new statement, and MySQL drops by DROP FOREIGN KEY where PostgreSQL says DROP
    // CONSTRAINT.
    n.foreignKeys[0].name = "fk_new";
    EXPECT_EQ(alter(Engine::mysql, o, n),
              (Statements{"ALTER TABLE `public`.`orders` DROP FOREIGN KEY `fk_parent`",
                          "ALTER TABLE `public`.`orders` ADD CONSTRAINT `fk_new` FOREIGN KEY (`parent`) "
                          "REFERENCES `orders` (`id`)"}));
    ForeignKeyDef a = o.foreignKeys[0];
    ForeignKeyDef b = a;
    // Actions are compared without regard to case, but an empty `refSchema` is not the same as an
    // absent one.
    a.onUpdate = "cascade";
    b.onUpdate = "CASCADE";
    EXPECT_TRUE(same_foreign_key(a, b));
    b.refSchema = "";
    EXPECT_FALSE(same_foreign_key(a, b));
}

TEST(AlterTable, ChecksIndexesTriggers) {
    const TableDesign o = orders();
    TableDesign n = orders();
    n.checks[0].name = "pos";
    EXPECT_EQ(alter(Engine::mysql, o, n),
              (Statements{"ALTER TABLE `public`.`orders` DROP CHECK `positive`",
                          "ALTER TABLE `public`.`orders` ADD CONSTRAINT `pos` CHECK (id > 0)"}));
    // MariaDB drops a check as a constraint, while MySQL has DROP CHECK; this is one place where
    // the two engines need different statements.
    EXPECT_EQ(alter(Engine::mariadb, o, n).front(),
              "ALTER TABLE `public`.`orders` DROP CONSTRAINT `positive`");
    n = orders();
    n.indexes[0].method = "btree";
    // A line break at the end of a trigger and the case of an index method are not changes, so
    // neither leads to a rebuild.
    n.triggers[0].definition += "\n";
    EXPECT_TRUE(alter(Engine::postgres, o, n).empty());
    // An empty condition differs from an absent one, so the index is dropped and created again:
    // two statements.
    n.indexes[0].whereClause = "";
    EXPECT_EQ(alter(Engine::postgres, o, n).size(), 2u);
    n = orders();
    n.triggers.clear();
    // PostgreSQL names a trigger together with its table, SQL Server by schema and trigger name.
    EXPECT_EQ(alter(Engine::postgres, o, n), Statements{R"(DROP TRIGGER "audit" ON "public"."orders")"});
    EXPECT_EQ(alter(Engine::mssql, o, n), Statements{"DROP TRIGGER [public].[audit]"});
    // A trigger with a blank definition has nothing to run, so it is skipped, and what remains is
    // the drop of "audit", which is missing from the new design.
    n.triggers = {{std::nullopt, "blank", "  "}};
    EXPECT_EQ(alter(Engine::mysql, o, n), Statements{"DROP TRIGGER `public`.`audit`"});
}

TEST(AlterTable, PrimaryKeyOrder) {
    const TableDesign o = orders();
    TableDesign n = orders();
    n.primaryKey = {"id", "tenant"};
    n.indexes.clear();
    n.columns.push_back(col("extra", "int"));
    // Indexes and the old key go first, then the columns change, and the new key comes last, so
    // that a key can include a column added in the same edit.
    EXPECT_EQ(
        alter(Engine::postgres, o, n),
        (Statements{
            R"(DROP INDEX "public"."ix_tenant")",
            R"(ALTER TABLE "public"."orders" DROP CONSTRAINT "orders_pkey")",
            R"(ALTER TABLE "public"."orders" ADD COLUMN "extra" int NULL)",
            R"(ALTER TABLE "public"."orders" ADD CONSTRAINT "orders_pkey" PRIMARY KEY ("id", "tenant"))"}));
    TableDesign keyless = orders();
    keyless.primaryKey.clear();
    keyless.primaryKeyName.reset();
    n = orders();
    // Without an old key there is nothing to drop, and the name of the new one is taken from the
    // new design.
    EXPECT_EQ(alter(Engine::postgres, keyless, n),
              Statements{R"(ALTER TABLE "public"."orders" ADD CONSTRAINT "orders_pkey" PRIMARY KEY ("id"))"});
    // A different key name with the same columns is not a change and writes nothing.
    n.primaryKeyName = "renamed";
    EXPECT_TRUE(alter(Engine::postgres, o, n).empty());
}

TEST(AlterTable, MysqlTableOptions) {
    TableDesign o = orders();
    o.options.charset = "utf8mb4";
    o.options.collation = "utf8mb4_general_ci";
    o.options.autoIncrement = 10;
    o.comment = "Orders";
    TableDesign n = o;
    n.options.collation = "utf8mb4_unicode_ci";
    // Only the collation differs, yet the character set is written along with it.
    EXPECT_EQ(alter(Engine::mysql, o, n),
              Statements{"ALTER TABLE `public`.`orders` DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"});
    n = o;
    n.comment.reset();
    n.options.autoIncrement.reset();  // a removed counter writes nothing
    // Removing the comment writes an empty one, since that is how MySQL and MariaDB clear it.
    EXPECT_EQ(alter(Engine::mariadb, o, n), Statements{"ALTER TABLE `public`.`orders` COMMENT=''"});
    n = o;
    n.options.engine = "Aria";
    n.options.autoIncrement = 50;
    // Changed options share one statement, and the unchanged character set, collation and comment
    // are left out of it.
    EXPECT_EQ(alter(Engine::mariadb, o, n),
              Statements{"ALTER TABLE `public`.`orders` ENGINE=Aria AUTO_INCREMENT=50"});
    n = o;
    n.comment = "New";
    // PostgreSQL sets a table comment with a statement of its own. The MySQL options are equal in
    // both designs and add nothing.
    EXPECT_EQ(alter(Engine::postgres, o, n), Statements{R"(COMMENT ON TABLE "public"."orders" IS 'New')"});
}

}  // namespace design_alter_test
