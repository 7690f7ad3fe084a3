// Primary and foreign key clauses, index statements (create and drop) and comment statements.
#include <gtest/gtest.h>

#include <string>

#include "db/design/key_sql.hpp"
#include "design_builders.hpp"

namespace design_keys_test {

using namespace quorv::db;
using design_test::col;
using design_test::table;

// Calls the builders for key clauses, index statements and comment statements directly, without
// building a table around them. The key and index functions return the text for one item, while
// column_comment_sql returns an optional that is empty when nothing needs doing. The table design
// supplies the schema and table name that index and comment statements are addressed to. Similar
// input is repeated across engines to show where a name, method or clause is kept, moved or left
// out.
TEST(KeySql, PrimaryKey) {
    TableDesign d = table("users", {col("id", "int"), col("tenant", "int")});
    d.primaryKey = {"id", "tenant"};
    // PostgreSQL and SQL Server keep this name; MySQL and SQLite get the bare clause.
    d.primaryKeyName = "pk_users";
    EXPECT_EQ(primary_key_sql(Engine::postgres, d), R"(CONSTRAINT "pk_users" PRIMARY KEY ("id", "tenant"))");
    EXPECT_EQ(primary_key_sql(Engine::mssql, d), "CONSTRAINT [pk_users] PRIMARY KEY ([id], [tenant])");
    EXPECT_EQ(primary_key_sql(Engine::mysql, d), "PRIMARY KEY (`id`, `tenant`)");
    EXPECT_EQ(primary_key_sql(Engine::sqlite, d), R"(PRIMARY KEY ("id", "tenant"))");
    d.primaryKeyName = "";
    EXPECT_EQ(primary_key_sql(Engine::postgres, d), R"(PRIMARY KEY ("id", "tenant"))");
}

TEST(KeySql, ForeignKeyActions) {
    ForeignKeyDef fk;
    fk.name = "fk";
    fk.columns = {"a", "b"};
    fk.refTable = "parent";
    fk.refColumns = {"x", "y"};
    fk.onDelete = "cascade";
    // NO ACTION is SQL's default, so it is left out of the clause whatever its letter case: the
    // second round uses "No Action".
    fk.onUpdate = "NO ACTION";
    const std::string head = R"(CONSTRAINT "fk" FOREIGN KEY ("a", "b") REFERENCES "parent" ("x", "y"))";
    EXPECT_EQ(foreign_key_sql(Engine::postgres, fk), head + " ON DELETE CASCADE");
    fk.onDelete = "No Action";
    // Upper-casing is the sole change made to this action: the two spaces survive in the output.
    fk.onUpdate = "set  null";
    fk.refSchema = "";
    EXPECT_EQ(foreign_key_sql(Engine::postgres, fk), head + " ON UPDATE SET  NULL");
    fk.refSchema = "s";
    fk.onUpdate = "";
    EXPECT_EQ(foreign_key_sql(Engine::mysql, fk),
              "CONSTRAINT `fk` FOREIGN KEY (`a`, `b`) REFERENCES `s`.`parent` (`x`, `y`)");
}

TEST(KeySql, Indexes) {
    struct Case {
        const char* what;
        Engine engine;
        IndexDef index;
        std::string statement;
    };
    TableDesign d = table("t", {col("a", "int"), col("b", "int")});
    d.schema = "s";
    // Both columns have a fixed direction, so DESC is expected after b and nothing after a.
    // Without a method text, method stays unset.
    auto ix = [](std::string method, bool unique, bool constraint = false) {
        IndexDef i;
        i.name = "ix";
        i.columns = {{"a", false, std::nullopt}, {"b", true, std::nullopt}};
        if (!method.empty()) i.method = method;
        i.unique = unique;
        i.constraint = constraint;
        return i;
    };
    IndexDef partial = ix("", false);
    partial.whereClause = "a > 0";
    IndexDef commented = ix("BTREE", false);
    commented.comment = "by a";
    commented.columns = {{"a", true, 20u}};
    IndexDef expression = ix("", false);
    // The last flag marks the text as an expression. It is wrapped in parentheses without looking
    // for existing ones, so (a + b) becomes ((a + b)), and its length 4 is dropped.
    expression.columns = {{"lower(a)", true, std::nullopt, true}, {"(a + b)", false, 4u, true}};
    IndexDef blank_where = ix("", false);
    blank_where.whereClause = " ";
    // PostgreSQL omits btree, its default method, and writes gin in lower case before the columns.
    // MySQL puts HASH after them, while FULLTEXT stands before INDEX and displaces UNIQUE. SQL
    // Server puts CLUSTERED before INDEX. The constraint flag switches PostgreSQL and SQL Server
    // to ALTER TABLE and drops the method; on MySQL and SQLite it changes nothing, and UNIQUE
    // depends on the unique flag.
    const Case cases[] = {
        {"gin", Engine::postgres, ix("GIN", false),
         R"(CREATE INDEX "ix" ON "s"."t" USING gin ("a", "b" DESC))"},
        {"btree", Engine::postgres, ix("BTREE", true),
         R"(CREATE UNIQUE INDEX "ix" ON "s"."t" ("a", "b" DESC))"},
        {"pg constraint", Engine::postgres, ix("gin", false, true),
         R"(ALTER TABLE "s"."t" ADD CONSTRAINT "ix" UNIQUE ("a", "b" DESC))"},
        {"hash", Engine::mysql, ix("HASH", true),
         "CREATE UNIQUE INDEX `ix` ON `s`.`t` (`a`, `b` DESC) USING HASH"},
        {"fulltext", Engine::mysql, ix("FULLTEXT", true),
         "CREATE FULLTEXT INDEX `ix` ON `s`.`t` (`a`, `b` DESC)"},
        {"spatial", Engine::mariadb, ix("spatial", false),
         "CREATE SPATIAL INDEX `ix` ON `s`.`t` (`a`, `b` DESC)"},
        {"mysql constraint", Engine::mysql, ix("", true, true),
         "CREATE UNIQUE INDEX `ix` ON `s`.`t` (`a`, `b` DESC)"},
        {"clustered", Engine::mssql, ix("Clustered", true),
         "CREATE UNIQUE CLUSTERED INDEX [ix] ON [s].[t] ([a], [b] DESC)"},
        {"nonclustered", Engine::mssql, ix("NONCLUSTERED", false),
         "CREATE NONCLUSTERED INDEX [ix] ON [s].[t] ([a], [b] DESC)"},
        {"mssql constraint", Engine::mssql, ix("Clustered", true, true),
         "ALTER TABLE [s].[t] ADD CONSTRAINT [ix] UNIQUE ([a], [b] DESC)"},
        {"sqlite constraint", Engine::sqlite, ix("", false, true),
         R"(CREATE INDEX "ix" ON "s"."t" ("a", "b" DESC))"},
        {"pg expressions", Engine::postgres, expression,
         R"(CREATE INDEX "ix" ON "s"."t" ((lower(a)) DESC, ((a + b))))"},
        {"mysql expressions have no prefix", Engine::mysql, expression,
         "CREATE INDEX `ix` ON `s`.`t` ((lower(a)) DESC, ((a + b)))"},
        {"sqlite partial", Engine::sqlite, partial,
         R"(CREATE INDEX "ix" ON "s"."t" ("a", "b" DESC) WHERE a > 0)"},
        {"mssql filtered", Engine::mssql, partial,
         "CREATE INDEX [ix] ON [s].[t] ([a], [b] DESC) WHERE a > 0"},
        {"mysql drops where", Engine::mysql, partial, "CREATE INDEX `ix` ON `s`.`t` (`a`, `b` DESC)"},
        {"blank where", Engine::postgres, blank_where, R"(CREATE INDEX "ix" ON "s"."t" ("a", "b" DESC))"},
        {"prefix and comment", Engine::mysql, commented,
         "CREATE INDEX `ix` ON `s`.`t` (`a`(20) DESC) USING BTREE COMMENT 'by a'"},
        {"comment ignored", Engine::postgres, commented, R"(CREATE INDEX "ix" ON "s"."t" ("a" DESC))"},
    };
    for (const Case& c : cases) EXPECT_EQ(index_sql(c.engine, d, c.index), c.statement) << c.what;
}

TEST(KeySql, DropIndex) {
    TableDesign d = table("t", {col("a", "int")});
    d.schema = "s";
    // The flag tells whether the index backs a constraint. PostgreSQL and SQL Server then need
    // ALTER TABLE, because they refuse to drop such an index directly.
    EXPECT_EQ(drop_index_sql(Engine::postgres, d, true, "u"), R"(ALTER TABLE "s"."t" DROP CONSTRAINT "u")");
    // A PostgreSQL index is an object of the schema, so the schema qualifies the index and the
    // table is not mentioned.
    EXPECT_EQ(drop_index_sql(Engine::postgres, d, false, "i"), R"(DROP INDEX "s"."i")");
    EXPECT_EQ(drop_index_sql(Engine::mysql, d, true, "u"), "DROP INDEX `u` ON `s`.`t`");
    EXPECT_EQ(drop_index_sql(Engine::mariadb, d, false, "i"), "DROP INDEX `i` ON `s`.`t`");
    EXPECT_EQ(drop_index_sql(Engine::mssql, d, true, "u"), "ALTER TABLE [s].[t] DROP CONSTRAINT [u]");
    EXPECT_EQ(drop_index_sql(Engine::mssql, d, false, "i"), "DROP INDEX [i] ON [s].[t]");
    EXPECT_EQ(drop_index_sql(Engine::sqlite, d, true, "u"), R"(DROP INDEX "u")");
}

TEST(KeySql, Comments) {
    TableDesign d = table("t", {col("a", "int")});
    const std::optional<std::string> none;
    const std::optional<std::string> empty = "";
    const std::optional<std::string> old_text = "old";
    const std::optional<std::string> new_text = "it's new";
    // The last two arguments are the old and the new text; equal texts need no statement.
    EXPECT_FALSE(column_comment_sql(Engine::postgres, d, "a", old_text, old_text));
    // Going between none and empty in either direction counts as no change.
    EXPECT_FALSE(column_comment_sql(Engine::postgres, d, "a", none, empty));
    EXPECT_FALSE(column_comment_sql(Engine::postgres, d, "a", empty, none));
    EXPECT_EQ(column_comment_sql(Engine::postgres, d, "a", old_text, empty),
              R"(COMMENT ON COLUMN "t"."a" IS NULL)");
    // Without a column name the comment goes to the table itself. The quote in the text is doubled
    // to stay inside the literal.
    EXPECT_EQ(column_comment_sql(Engine::postgres, d, none, none, new_text),
              R"(COMMENT ON TABLE "t" IS 'it''s new')");
    // SQL Server holds comments as an extended property. With no old text it must be added, since
    // updating one that does not exist would fail. An unset schema becomes dbo.
    EXPECT_EQ(
        column_comment_sql(Engine::mssql, d, none, none, new_text),
        "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'it''s new', @level0type = "
        "N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N't'");
    d.schema = "";
    EXPECT_EQ(
        column_comment_sql(Engine::mssql, d, "a", old_text, new_text),
        "EXEC sys.sp_updateextendedproperty @name = N'MS_Description', @value = N'it''s new', @level0type = "
        "N'SCHEMA', @level0name = N'', @level1type = N'TABLE', @level1name = N't', @level2type = N'COLUMN', "
        "@level2name = N'a'");
    EXPECT_EQ(
        column_comment_sql(Engine::mssql, d, "a", old_text, none),
        "EXEC sys.sp_dropextendedproperty @name = N'MS_Description', @level0type = N'SCHEMA', @level0name = "
        "N'', @level1type = N'TABLE', @level1name = N't', @level2type = N'COLUMN', @level2name = N'a'");
    // MySQL and MariaDB carry a column comment in the column definition and SQLite has none, so no
    // separate statement is made.
    for (Engine e : {Engine::mysql, Engine::mariadb, Engine::sqlite})
        EXPECT_FALSE(column_comment_sql(e, d, "a", old_text, new_text));
}

}  // namespace design_keys_test
