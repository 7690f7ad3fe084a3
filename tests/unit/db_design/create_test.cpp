// Checking a design and the statements that create its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/design/create_table.hpp"
#include "design_builders.hpp"

namespace design_create_test {

using namespace quorv::db;
using design_test::col;
using design_test::table;

// Runs table designs through validate_table_design and create_table_sql and compares the resulting
// text literally, so quoting, line breaks and clause order are all pinned. Designs start from col
// and table and get their remaining fields by assignment. create_table_sql gives back either an
// error, whose message matches the validator's fault, or a value with the ordered statements and a
// transactional flag. Expected text differs by engine, since the same design is written in several
// dialects.
TEST(CreateTable, Validation) {
    ColumnDef generated_only = col("g", "");
    generated_only.generated = "";
    struct Case {
        const char* what;
        TableDesign design;
        std::optional<std::string> fault;
    };
    TableDesign keyed = table("t", {col("id", "int")});
    // Key names must match a field exactly: "ID" does not find "id", although the duplicate check
    // below treats names differing in case as the same.
    keyed.primaryKey = {"ID"};
    // The rows also fix which fault wins. In "type before duplicate" the second column both lacks
    // a type and repeats "a", and the type is reported. A duplicate is named by the later column,
    // so "Id" then "id" yields "id". Case folding reaches past ASCII, as Ä and ä are equal.
    const Case cases[] = {
        {"blank name", table("   ", {col("a", "int")}), "The table needs a name"},
        {"no columns", table("t", {}), "A table needs at least one field"},
        {"unnamed column", table("t", {col("a", "int"), col(" ", "int")}), "Every field needs a name"},
        {"no type", table("t", {col("a", " ")}), "Field \"a\" needs a type"},
        {"type before duplicate", table("t", {col("a", "int"), col("A", "")}), "Field \"A\" needs a type"},
        {"duplicate", table("t", {col("Id", "int"), col("id", "int")}), "There are two fields named \"id\""},
        {"unicode duplicate", table("t", {col("ÄRGER", "int"), col("ärger", "int")}),
         "There are two fields named \"ärger\""},
        {"key not a field", keyed, "The primary key names \"ID\", which is not a field"},
        {"generated needs no type", table("t", {generated_only}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_table_design(Engine::postgres, c.design), c.fault) << c.what;
        auto built = create_table_sql(Engine::postgres, c.design);
        // A null fault means a valid design; the builder is then called without its result being
        // examined.
        if (c.fault) {
            ASSERT_FALSE(built.ok()) << c.what;
            EXPECT_EQ(built.error().message, *c.fault);
        }
    }
    EXPECT_EQ(create_table_sql(Engine::postgres, TableDesign{}).error().message, "The table needs a name");
    // SQLite keeps a column without a declared type: it is written without one.
    const TableDesign untyped = table("t", {col("a", " "), col("b", "int")});
    EXPECT_EQ(validate_table_design(Engine::sqlite, untyped), std::nullopt);
    EXPECT_EQ(validate_table_design(Engine::mysql, untyped), "Field \"a\" needs a type");
    // The blank type leaves no gap behind: the column reads "a" NULL with one space.
    auto built = create_table_sql(Engine::sqlite, untyped);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(built->statements.front(), "CREATE TABLE \"t\" (\n  \"a\" NULL,\n  \"b\" int NULL\n)");
    EXPECT_EQ(create_table_sql(Engine::redis, table("t", {col("a", "int")})).error().message,
              kNoTablesOnRedis);
}

TEST(CreateTable, OneColumnAndTransactionalFlags) {
    const TableDesign d = table("t", {col("a", "int")});
    struct Case {
        Engine engine;
        std::string statement;
        bool transactional;
    } cases[] = {
        {Engine::postgres, "CREATE TABLE \"t\" (\n  \"a\" int NULL\n)", true},
        {Engine::sqlite, "CREATE TABLE \"t\" (\n  \"a\" int NULL\n)", true},
        {Engine::mssql, "CREATE TABLE [t] (\n  [a] int NULL\n)", true},
        {Engine::mysql, "CREATE TABLE `t` (\n  `a` int NULL\n)", false},
        {Engine::mariadb, "CREATE TABLE `t` (\n  `a` int NULL\n)", false},
    };
    for (const Case& c : cases) {
        auto built = create_table_sql(c.engine, d);
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(built->statements, std::vector<std::string>{c.statement});
        // MySQL and MariaDB commit implicitly at a DDL statement, so a rollback could not undo the
        // table; hence false for those two.
        EXPECT_EQ(built->transactional, c.transactional);
    }
}

TEST(CreateTable, SqliteInlineKey) {
    // SQLite takes AUTOINCREMENT only right after INTEGER PRIMARY KEY on a column. The key
    // therefore moves into the column, the declared int becomes INTEGER, and no PRIMARY KEY clause
    // follows, since a table may have just one.
    ColumnDef id = col("id", "int");
    id.autoIncrement = true;
    TableDesign d = table("items", {id, col("name", "text")});
    d.primaryKey = {"id"};
    EXPECT_EQ(create_table_sql(Engine::sqlite, d)->statements.front(),
              "CREATE TABLE \"items\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT NULL,\n  \"name\" text "
              "NULL\n)");
    // Without the flag the declared type stays and the key goes back to a clause of its own.
    d.columns[0].autoIncrement = false;
    EXPECT_EQ(
        create_table_sql(Engine::sqlite, d)->statements.front(),
        "CREATE TABLE \"items\" (\n  \"id\" int NULL,\n  \"name\" text NULL,\n  PRIMARY KEY (\"id\")\n)");
    IndexDef unique;
    // SQLite reserves names that begin with sqlite_, and the expected clause is a bare UNIQUE
    // without this name.
    unique.name = "sqlite_autoindex_items_1";
    unique.columns = {{"name", false, std::nullopt}};
    unique.unique = true;
    unique.constraint = true;
    d.indexes = {unique};
    // A UNIQUE constraint stays inside the table; SQLite makes its index by itself.
    EXPECT_EQ(
        create_table_sql(Engine::sqlite, d)->statements,
        std::vector<std::string>{"CREATE TABLE \"items\" (\n  \"id\" int NULL,\n  \"name\" text NULL,\n  "
                                 "PRIMARY KEY (\"id\"),\n  UNIQUE (\"name\")\n)"});
    d.indexes.clear();
    d.columns[0].autoIncrement = true;
    // A key of two columns cannot be written inside one column, so the table clause is used and
    // autoIncrement leaves no trace in the statement.
    d.primaryKey = {"id", "name"};
    EXPECT_EQ(create_table_sql(Engine::sqlite, d)->statements.front(),
              "CREATE TABLE \"items\" (\n  \"id\" int NULL,\n  \"name\" text NULL,\n  PRIMARY KEY (\"id\", "
              "\"name\")\n)");
}

TEST(CreateTable, EveryPartInOrder) {
    TableDesign d = table("orders", {col("id", "int"), col("parent", "int")});
    d.schema = "shop";
    d.primaryKey = {"id"};
    d.primaryKeyName = "orders_pkey";
    d.columns[1].comment = "the parent";
    ForeignKeyDef fk;
    fk.name = "fk_parent";
    fk.columns = {"parent"};
    fk.refTable = "orders";
    fk.refColumns = {"id"};
    fk.onDelete = "set null";
    d.foreignKeys = {fk};
    d.checks = {{std::nullopt, "positive", "id > 0"}};
    IndexDef ix;
    ix.name = "ix_parent";
    ix.columns = {{"parent", false, std::nullopt}};
    d.indexes = {ix};
    // The first definition is trimmed before it is emitted; the second is only whitespace and
    // yields no statement.
    d.triggers = {{std::nullopt, "t1", "  CREATE TRIGGER t1 ...\n\n"}, {std::nullopt, "t2", " \n "}};
    d.comment = "Orders";
    d.options.engine = "InnoDB";
    d.options.charset = "utf8mb4";
    d.options.autoIncrement = 1000;

    auto pg = create_table_sql(Engine::postgres, d);
    ASSERT_TRUE(pg.ok());
    // The table comes first because the index, comments and trigger need it to exist. refSchema is
    // unset, so REFERENCES names the table without "shop", and the MySQL options do not appear.
    EXPECT_EQ(pg->statements,
              (std::vector<std::string>{
                  "CREATE TABLE \"shop\".\"orders\" (\n  \"id\" int NULL,\n  \"parent\" int NULL,\n"
                  "  CONSTRAINT \"orders_pkey\" PRIMARY KEY (\"id\"),\n"
                  "  CONSTRAINT \"fk_parent\" FOREIGN KEY (\"parent\") REFERENCES \"orders\" (\"id\") ON "
                  "DELETE SET NULL,\n"
                  "  CONSTRAINT \"positive\" CHECK (id > 0)\n)",
                  "CREATE INDEX \"ix_parent\" ON \"shop\".\"orders\" (\"parent\")",
                  "COMMENT ON TABLE \"shop\".\"orders\" IS 'Orders'",
                  "COMMENT ON COLUMN \"shop\".\"orders\".\"parent\" IS 'the parent'",
                  "CREATE TRIGGER t1 ...",
              }));

    auto my = create_table_sql(Engine::mysql, d);
    ASSERT_TRUE(my.ok());
    // Comments sit inside CREATE TABLE here, which leaves three statements. The key's name is
    // dropped, as MySQL always calls a primary key PRIMARY.
    EXPECT_EQ(
        my->statements,
        (std::vector<std::string>{
            "CREATE TABLE `shop`.`orders` (\n  `id` int NULL,\n  `parent` int NULL COMMENT 'the parent',\n"
            "  PRIMARY KEY (`id`),\n"
            "  CONSTRAINT `fk_parent` FOREIGN KEY (`parent`) REFERENCES `orders` (`id`) ON DELETE SET NULL,\n"
            "  CONSTRAINT `positive` CHECK (id > 0)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
            "AUTO_INCREMENT=1000 "
            "COMMENT='Orders'",
            "CREATE INDEX `ix_parent` ON `shop`.`orders` (`parent`)",
            "CREATE TRIGGER t1 ...",
        }));

    auto lite = create_table_sql(Engine::sqlite, d);
    ASSERT_TRUE(lite.ok());
    EXPECT_EQ(lite->statements.size(), 3u);  // no comments on SQLite
    // Zero is a set value, not an absent one, so the option is still written.
    d.options.autoIncrement = 0;
    EXPECT_NE(create_table_sql(Engine::mariadb, d)->statements.front().find(" AUTO_INCREMENT=0 "),
              std::string::npos);
}

}  // namespace design_create_test
