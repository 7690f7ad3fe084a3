// Changing a SQLite table: the simple path where renames, added and dropped columns suffice, and
// the rebuild otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/design/alter_table.hpp"
#include "design_builders.hpp"

namespace design_sqlite_alter_test {

using namespace quorv::db;
using design_test::as_loaded;
using design_test::col;
using design_test::table;
using Statements = std::vector<std::string>;

// Compares a loaded SQLite design with an edited copy through alter_table_sql and checks the
// statements that lead from one to the other. The shared starting table has columns that remember
// their original names. That original links a column of the edited design to an existing one, so a
// changed name means a rename and an absent original means a new column. Simple edits give one
// transactional list, while a rebuild fills a temporary table and swaps it in.
TableDesign items() {
    TableDesign d = table("items", {col("id", "INTEGER"), col("qty", "int"), col("note", "text")});
    d.primaryKey = {"id"};
    return as_loaded(d);
}

// On failure the error is reported and an empty preview returned, so the calling test goes on
// without reading a missing value.
EditPreview alter(const TableDesign& o, const TableDesign& n) {
    auto r = alter_table_sql(Engine::sqlite, o, n);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? *r : EditPreview{};
}

// A rebuild is recognised by its opening statement. An empty list is no rebuild, and testing for
// it first keeps front() valid.
bool rebuilds(const TableDesign& o, const TableDesign& n) {
    const EditPreview p = alter(o, n);
    return !p.statements.empty() && p.statements.front() == "PRAGMA foreign_keys = OFF";
}

// A table with a column without a declared type can be changed, and the column keeps having none,
// also when the table is rebuilt.
TEST(SqliteAlter, AColumnWithoutATypeStaysWithoutOne) {
    TableDesign o = table("loose", {col("id", "INTEGER"), col("anything", "")});
    o.primaryKey = {"id"};
    o = as_loaded(o);
    TableDesign n = o;
    n.columns.push_back(col("more", ""));
    EXPECT_EQ(alter(o, n).statements, Statements{R"(ALTER TABLE "loose" ADD COLUMN "more" NULL)"});
    n = o;
    // Changing NOT NULL on an existing column goes through a rebuild, where the new table must
    // again show no type for it.
    n.columns[1].notNull = true;
    const Statements rebuilt = alter(o, n).statements;
    EXPECT_NE(
        std::find(rebuilt.begin(), rebuilt.end(),
                  "CREATE TABLE \"_quorv_new_loose\" (\n  \"id\" INTEGER NULL,\n  \"anything\" NOT NULL,\n  "
                  "PRIMARY KEY (\"id\")\n)"),
        rebuilt.end())
        << testing::PrintToString(rebuilt);
}

TEST(SqliteAlter, SimplePath) {
    const TableDesign o = items();
    TableDesign n = o;
    n.columns[1].name = "quantity";
    EditPreview p = alter(o, n);
    EXPECT_EQ(p.statements, Statements{R"(ALTER TABLE "items" RENAME COLUMN "qty" TO "quantity")"});
    EXPECT_TRUE(p.transactional);

    n = o;
    n.name = "things";
    n.columns.erase(n.columns.begin() + 2);
    ColumnDef added = col("price", "real");
    added.default_ = "0";
    n.columns.push_back(added);
    ColumnDef virtual_col = col("double", "int");
    virtual_col.generated = "qty * 2";
    n.columns.push_back(virtual_col);
    IndexDef ix;
    ix.name = "ix_qty";
    ix.columns = {{"qty", false, std::nullopt}};
    n.indexes = {ix};
    n.triggers = {{std::nullopt, "t", " CREATE TRIGGER t AFTER INSERT ON things BEGIN SELECT 1; END; \n"},
                  {std::nullopt, "blank", "  "}};
    n.comment = "ignored";
    p = alter(o, n);
    // The table rename runs first, so the later statements already address things. Dropped
    // columns, added columns, indexes and triggers follow in that order.
    EXPECT_EQ(
        p.statements,
        (Statements{R"(ALTER TABLE "items" RENAME TO "things")", R"(ALTER TABLE "things" DROP COLUMN "note")",
                    R"(ALTER TABLE "things" ADD COLUMN "price" real NULL DEFAULT 0)",
                    R"(ALTER TABLE "things" ADD COLUMN "double" int GENERATED ALWAYS AS (qty * 2) VIRTUAL)",
                    R"(CREATE INDEX "ix_qty" ON "things" ("qty"))",
                    "CREATE TRIGGER t AFTER INSERT ON things BEGIN SELECT 1; END;"}));
    EXPECT_TRUE(p.transactional);

    TableDesign with_index = o;
    with_index.indexes = {ix};
    with_index.triggers = {{std::nullopt, "t", "CREATE TRIGGER t ..."}};
    with_index = as_loaded(with_index);
    n = with_index;
    // SQLite cannot alter an index, so the old one is dropped before the new one takes the same
    // name.
    n.indexes[0].unique = true;
    n.triggers.clear();
    EXPECT_EQ(alter(with_index, n).statements,
              (Statements{R"(DROP INDEX "ix_qty")", R"(CREATE UNIQUE INDEX "ix_qty" ON "items" ("qty"))",
                          R"(DROP TRIGGER "t")"}));
    n = o;
    n.columns[0].dataType = "integer";  // letter case alone is no change
    EXPECT_TRUE(alter(o, n).statements.empty());
    EXPECT_TRUE(alter(o, n).transactional);
}

TEST(SqliteAlter, WhatForcesARebuild) {
    const TableDesign o = items();
    struct Case {
        const char* what;
        TableDesign n;
        bool rebuild;
    };
    std::vector<Case> cases;
    // Each change is applied to a fresh copy of o, so the cases do not build on one another.
    auto edit = [&](const char* what, bool rebuild, auto change) {
        TableDesign n = o;
        change(n);
        cases.push_back({what, n, rebuild});
    };
    edit("type changed", true, [](TableDesign& n) { n.columns[1].dataType = "TEXT"; });
    // ADD COLUMN puts a column last, so any other position needs a new table.
    edit("column added in the middle", true,
         [](TableDesign& n) { n.columns.insert(n.columns.begin() + 1, col("x", "int")); });
    edit("columns reordered", true, [](TableDesign& n) { std::swap(n.columns[1], n.columns[2]); });
    edit("stored generated added", true, [](TableDesign& n) {
        ColumnDef g = col("g", "int");
        g.generated = "qty";
        g.generatedStored = true;
        n.columns.push_back(g);
    });
    // This original names no column of the old table, so the column cannot be matched to existing
    // data.
    edit("stale original", true, [](TableDesign& n) { n.columns[2].original = "gone"; });
    edit("key changed", true, [](TableDesign& n) { n.primaryKey = {"id", "qty"}; });
    edit("check added", true, [](TableDesign& n) { n.checks = {{std::nullopt, "c", "qty > 0"}}; });
    edit("foreign key added", true, [](TableDesign& n) {
        ForeignKeyDef fk;
        fk.name = "fk";
        fk.columns = {"qty"};
        fk.refTable = "other";
        fk.refColumns = {"id"};
        n.foreignKeys = {fk};
    });
    edit("column dropped", false, [](TableDesign& n) { n.columns.erase(n.columns.begin() + 1); });
    edit("comment and options", false, [](TableDesign& n) {
        n.comment = "x";
        n.options.engine = "InnoDB";
    });
    for (const Case& c : cases) EXPECT_EQ(rebuilds(o, c.n), c.rebuild) << c.what;
}

TEST(SqliteAlter, Rebuild) {
    TableDesign o = items();
    ColumnDef virtual_col = col("twice", "int");
    virtual_col.generated = "qty * 2";
    o.columns.push_back(virtual_col);
    // Applied again because the column pushed after items() has no original yet and would count as
    // new.
    o = as_loaded(o);
    TableDesign n = o;
    n.columns[1].dataType = "real";
    n.columns[2].name = "remark";
    n.checks = {{std::nullopt, "positive", "qty > 0"}};
    IndexDef ix;
    ix.original = "ix_qty";
    ix.name = "ix_qty";
    ix.columns = {{"qty", false, std::nullopt}};
    n.indexes = {ix};
    n.triggers = {{"t", "t", "CREATE TRIGGER t ...  "}};
    const EditPreview p = alter(o, n);
    EXPECT_FALSE(p.transactional);
    const std::string create =
        "CREATE TABLE \"_quorv_new_items\" (\n  \"id\" INTEGER NULL,\n  \"qty\" real NULL,\n"
        "  \"remark\" text NULL,\n  \"twice\" int GENERATED ALWAYS AS (qty * 2) VIRTUAL,\n"
        "  PRIMARY KEY (\"id\"),\n  CONSTRAINT \"positive\" CHECK (qty > 0)\n)";
    // With enforcement off, dropping items does not touch rows that refer to it. remark is filled
    // from note, its old name, and twice is left out because a generated column takes no values.
    // Dropping a table also drops its indexes and triggers, so they are created after the rename.
    // The foreign key check comes before COMMIT, and enforcement returns after it.
    EXPECT_EQ(
        p.statements,
        (Statements{
            "PRAGMA foreign_keys = OFF", "BEGIN", create,
            R"(INSERT INTO "_quorv_new_items" ("id", "qty", "remark") SELECT "id", "qty", "note" FROM "items")",
            R"(DROP TABLE "items")", R"(ALTER TABLE "_quorv_new_items" RENAME TO "items")",
            R"(CREATE INDEX "ix_qty" ON "items" ("qty"))", "CREATE TRIGGER t ...", "PRAGMA foreign_key_check",
            "COMMIT", "PRAGMA foreign_keys = ON"}));
}

TEST(SqliteAlter, RebuildWithRenameAndNothingCopied) {
    const TableDesign o = as_loaded(table("a", {col("x", "int")}));
    TableDesign n = table("b", {col("y", "int")});
    // The design is tied to table a, but y has no original, so no column matches and the INSERT is
    // left out. The temporary name is built from the new name b, while DROP TABLE uses the old
    // one.
    n.originalName = "a";
    n.primaryKey = {"y"};
    const EditPreview p = alter(o, n);
    EXPECT_EQ(p.statements,
              (Statements{"PRAGMA foreign_keys = OFF", "BEGIN",
                          "CREATE TABLE \"_quorv_new_b\" (\n  \"y\" int NULL,\n  PRIMARY KEY (\"y\")\n)",
                          R"(DROP TABLE "a")", R"(ALTER TABLE "_quorv_new_b" RENAME TO "b")",
                          "PRAGMA foreign_key_check", "COMMIT", "PRAGMA foreign_keys = ON"}));
}

}  // namespace design_sqlite_alter_test
