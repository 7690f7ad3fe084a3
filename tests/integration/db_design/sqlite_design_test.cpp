// Designs carried out on SQLite files: an inline auto-increment key, a check, a generated column,
// a partial index and a trigger; changed in place, rebuilt with the data copied; a loaded table's
// UNIQUE constraint and expression index kept by a rebuild; and a rebuild that meets a broken
// foreign key rolled back with the table as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "db/conn/runner.hpp"
#include "db/design_load/design_load.hpp"
#include "db/sqlite/sqlite_conn.hpp"
#include "design_builders.hpp"
#include "design_peers.hpp"
#include "peers/process.hpp"

namespace quorv::db::design_test {
namespace {

using ::design_test::as_loaded;
using ::design_test::col;
using ::design_test::table;
using Rows = std::vector<std::string>;

// Gives each test its own database file in a temporary directory, so no test sees the tables of
// another.
class SqliteDesign : public DesignCase {
  protected:
    void SetUp() override {
        dir_ = std::make_unique<testpeers::TempDir>("quorv-design-sqlite");
        const auto file = dir_->path() / "shop.db";
        std::ofstream(file).flush();  // an empty file is an empty database
        auto conn = run(SqliteConn::open(file.string()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use conn_
        // without checking it.
        ASSERT_TRUE(conn) << conn.message();
        conn_ = std::move(*conn);
    }

    // Declared before conn_ so that it is destroyed after it: the connection to the file goes
    // first, then the directory object.
    std::unique_ptr<testpeers::TempDir> dir_;
    std::unique_ptr<SqlConn> conn_;
};

// The tests change columns by index: id 0, body 1, size 2, rank 3. The size expression names body,
// which matters once body is renamed.
TableDesign notes_design() {
    ColumnDef id = col("id", "integer");
    id.autoIncrement = true;
    ColumnDef body = col("body", "text");
    body.notNull = true;
    body.default_ = "''";
    ColumnDef size = col("size", "integer");
    size.generated = "length(body)";
    ColumnDef rank = col("rank", "integer");
    TableDesign d = table("notes", {id, body, size, rank});
    d.primaryKey = {"id"};
    d.checks = {{std::nullopt, "rank_range", "rank BETWEEN 0 AND 9"}};
    IndexDef ranked;
    ranked.name = "ix_ranked";
    ranked.columns = {{"rank", true, std::nullopt}};
    ranked.whereClause = "rank > 0";
    d.indexes = {ranked};
    // Fills in rank 1 for a row inserted without one. A null rank passes the check, so the insert
    // itself succeeds and the trigger then updates the row.
    d.triggers = {
        {std::nullopt, "notes_touch",
         "CREATE TRIGGER notes_touch AFTER INSERT ON notes BEGIN UPDATE notes SET rank = 1 WHERE id = "
         "new.id AND rank IS NULL; END;\n"}};
    return d;
}

TEST_F(SqliteDesign, CreateChangeInPlaceAndRebuild) {
    const TableDesign created = notes_design();
    Status made = apply(*conn_, Engine::sqlite, std::nullopt, created);
    ASSERT_TRUE(made.ok()) << made.message();
    EXPECT_EQ(
        rows(*conn_,
             "SELECT name, type, \"notnull\", coalesce(dflt_value, '-'), pk, hidden FROM "
             "pragma_table_xinfo('notes') ORDER BY cid"),
        (Rows{"id|INTEGER|0|-|1|0", "body|TEXT|1|''|0|0", "size|INTEGER|0|-|0|2", "rank|INTEGER|0|-|0|0"}));
    EXPECT_EQ(rows(*conn_, "SELECT sql FROM sqlite_master WHERE name = 'ix_ranked'"),
              Rows{R"(CREATE INDEX "ix_ranked" ON "notes" ("rank" DESC) WHERE rank > 0)"});
    exec(*conn_, "INSERT INTO notes (body) VALUES ('one'), ('three')");
    // Shows the generated column and the trigger at work: 'one' gives size 3, 'three' gives 5, and
    // both rows got rank 1 although the insert named only body.
    EXPECT_EQ(rows(*conn_, "SELECT id, size, rank FROM notes ORDER BY id"), (Rows{"1|3|1", "2|5|1"}));
    EXPECT_EQ(rows(*conn_, "SELECT name FROM sqlite_sequence"), Rows{"notes"});  // AUTOINCREMENT
    // 12 lies outside 0 to 9, so the check refuses the row, and the error must name the
    // constraint. The table keeps its two rows for the steps below.
    auto refused = run(fetch_rows(*conn_, "INSERT INTO notes (body, rank) VALUES ('x', 12)", 0));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("rank_range"), std::string::npos) << refused.message();

    // In place: a column renamed, one added at the end, the table renamed.
    const TableDesign loaded = as_loaded(created);
    TableDesign next = loaded;
    next.name = "memos";
    next.columns[1].name = "text";
    next.columns.push_back(col("tag", "text"));
    // The trigger is to be dropped, not carried over to the renamed table; the count of 0 below
    // covers the whole file.
    next.triggers.clear();
    const EditPreview simple = statements(Engine::sqlite, loaded, next);
    EXPECT_TRUE(simple.transactional);
    EXPECT_EQ(simple.statements.front(), R"(ALTER TABLE "notes" RENAME TO "memos")");
    Status changed = apply(*conn_, Engine::sqlite, loaded, next);
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_EQ(rows(*conn_, "SELECT name FROM pragma_table_xinfo('memos') ORDER BY cid"),
              (Rows{"id", "text", "size", "rank", "tag"}));
    EXPECT_EQ(rows(*conn_, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), Rows{"0"});

    // Rebuilt: a type changed and a column put first; the rows are copied and the index is back.
    // The rename reached the generated column's expression, as the catalogue reports it.
    TableDesign before = as_loaded(next);
    // Without this the rebuild would create the new table with length(body), a column that no
    // longer exists under that name.
    before.columns[2].generated = "length(\"text\")";
    TableDesign rebuilt = before;
    // Set before the rotation, while rank is still at index 3; afterwards it sits at index 4.
    rebuilt.columns[3].dataType = "real";
    // Rotating by four brings the last column to the front: id, text, size, rank, tag becomes tag,
    // id, text, size, rank.
    std::rotate(rebuilt.columns.begin(), rebuilt.columns.begin() + 4, rebuilt.columns.end());
    const EditPreview plan = statements(Engine::sqlite, before, rebuilt);
    EXPECT_FALSE(plan.transactional);
    EXPECT_EQ(plan.statements.front(), "PRAGMA foreign_keys = OFF");
    Status done = apply(*conn_, Engine::sqlite, before, rebuilt);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(rows(*conn_, "SELECT name, type FROM pragma_table_xinfo('memos') ORDER BY cid"),
              (Rows{"tag|TEXT", "id|INTEGER", "text|TEXT", "size|INTEGER", "rank|REAL"}));
    // The copied integer 1 is converted by the new column's REAL affinity. The next query prints
    // it as plain 1, so only typeof shows the change.
    EXPECT_EQ(rows(*conn_, "SELECT typeof(rank) FROM memos WHERE id = 1"), Rows{"real"});
    EXPECT_EQ(rows(*conn_, "SELECT id, text, size, rank FROM memos ORDER BY id"),
              (Rows{"1|one|3|1", "2|three|5|1"}));
    EXPECT_EQ(rows(*conn_, "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'ix_ranked'"),
              Rows{"ix_ranked"});
    // The rebuild's temporary table must be gone, having taken the real name.
    EXPECT_EQ(rows(*conn_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '_quorv_new_%'"), Rows{"0"});
    // The setting the plan switched off at its start has to be on again at its end.
    EXPECT_EQ(rows(*conn_, "PRAGMA foreign_keys"), Rows{"1"});
}

TEST_F(SqliteDesign, ARebuildOfALoadedTableKeepsItsUniqueConstraintAndExpressionIndex) {
    // The UNIQUE constraint has no name, so SQLite backs it with an index it names itself,
    // sqlite_autoindex_tags_1, reported with origin u.
    exec(*conn_,
         "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT, UNIQUE (name, kind))");
    exec(*conn_, "CREATE INDEX tags_lower ON tags (lower(name) DESC, id)");
    exec(*conn_, "INSERT INTO tags (name, kind) VALUES ('a', 'x'), ('b', 'x')");
    // Lists one row for each key column of each index. The filter on key drops the rowid that
    // SQLite appends to an index. An expression has cid -2 and no name, shown as "-"; lower(name)
    // therefore appears as -2 and "-", with 1 for descending.
    const auto indexes = [&] {
        return rows(*conn_,
                    "SELECT l.name, l.\"unique\", l.origin, x.cid, coalesce(x.name, '-'), x.\"desc\" FROM "
                    "pragma_index_list('tags') l, pragma_index_xinfo(l.name) x WHERE x.key = 1 ORDER BY 1, "
                    "x.seqno");
    };
    const Rows before = indexes();
    ASSERT_EQ(before, (Rows{"sqlite_autoindex_tags_1|1|u|1|name|0", "sqlite_autoindex_tags_1|1|u|2|kind|0",
                            "tags_lower|0|c|-2|-|1", "tags_lower|0|c|0|id|0"}));

    // The design is read from the database here and not built by hand, so the test covers what
    // loading makes of the constraint and the expression as well.
    auto loaded = run(load_table_design(*conn_, Engine::sqlite, std::nullopt, "tags"));
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    TableDesign next = *loaded;
    next.columns[2].dataType = "varchar";  // a type change: the table is rebuilt
    const EditPreview plan = statements(Engine::sqlite, *loaded, next);
    // SQLite reserves names that begin with sqlite_, so a CREATE INDEX with the automatic name
    // would be refused. The constraint has to come back through the table definition instead.
    for (const std::string& statement : plan.statements)
        EXPECT_EQ(statement.find("sqlite_autoindex"), std::string::npos) << statement;
    Status done = apply(*conn_, Engine::sqlite, *loaded, next);
    ASSERT_TRUE(done.ok()) << done.message();
    // The automatic index has the same name as before because it is again the first one SQLite
    // makes for this table.
    EXPECT_EQ(indexes(), before);
    EXPECT_EQ(rows(*conn_, "SELECT type FROM pragma_table_xinfo('tags') WHERE name = 'kind'"),
              Rows{"varchar"});
    // The pair ('a', 'x') was copied by the rebuild, so the second one must collide: the
    // constraint is enforced and not just listed.
    auto twice = run(fetch_rows(*conn_, "INSERT INTO tags (name, kind) VALUES ('a', 'x')", 0));
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.message().find("UNIQUE"), std::string::npos) << twice.message();
    auto again = run(load_table_design(*conn_, Engine::sqlite, std::nullopt, "tags"));
    ASSERT_TRUE(again.ok()) << again.message();
    // Loading, rebuilding and loading again gives equal index definitions, so repeated edits do
    // not make them drift.
    EXPECT_EQ(again->indexes, next.indexes);
}

TEST_F(SqliteDesign, RebuildMeetingABrokenForeignKeyLeavesTheTableAsItWas) {
    exec(*conn_, "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    exec(*conn_,
         "CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent (id), qty INT)");
    // Enforcement has to be off for the next inserts, otherwise SQLite would refuse the child that
    // refers to parent 7.
    exec(*conn_, "PRAGMA foreign_keys = OFF");
    exec(*conn_, "INSERT INTO parent VALUES (1)");
    exec(*conn_, "INSERT INTO child VALUES (1, 1, 5), (2, 7, 6)");  // 7 is no parent
    const Rows schema_before = rows(*conn_, "SELECT sql FROM sqlite_master WHERE name = 'child'");

    TableDesign loaded = table("child", {col("id", "INTEGER"), col("parent", "INTEGER"), col("qty", "INT")});
    loaded.primaryKey = {"id"};
    ForeignKeyDef fk;
    fk.name = "fk_parent";
    fk.columns = {"parent"};
    fk.refTable = "parent";
    fk.refColumns = {"id"};
    loaded.foreignKeys = {fk};
    // Replaces the hand-built design with its loaded form, so that next is compared with it as a
    // change to an existing table.
    loaded = as_loaded(loaded);
    TableDesign next = loaded;
    next.columns[2].dataType = "REAL";
    const EditPreview plan = statements(Engine::sqlite, loaded, next);
    // The check is the entry at index 6 of nine, which the error message counts from 1 as Step 7.
    // If the plan gains or loses a step before it, both numbers change.
    ASSERT_EQ(plan.statements.size(), 9u);
    ASSERT_EQ(plan.statements[6], "PRAGMA foreign_key_check");

    Status failed = apply(*conn_, Engine::sqlite, loaded, next);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(
        failed.message(),
        "Step 7 failed and the table was left as it was: the foreign key check found rows that refer to "
        "missing rows (a row of \"child\" refers to \"parent\")");
    // The stored CREATE statement is compared as text, so even a rebuild to an equivalent table
    // would be noticed.
    EXPECT_EQ(rows(*conn_, "SELECT sql FROM sqlite_master WHERE name = 'child'"), schema_before);
    EXPECT_EQ(rows(*conn_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '_quorv_new_%'"), Rows{"0"});
    EXPECT_EQ(rows(*conn_, "SELECT id, parent, qty FROM child ORDER BY id"), (Rows{"1|1|5", "2|7|6"}));
    // The test itself had switched foreign keys off, so the 1 shows that apply turns them on even
    // after a failure.
    EXPECT_EQ(rows(*conn_, "PRAGMA foreign_keys"), Rows{"1"});
    // No transaction is left open.
    exec(*conn_, "BEGIN");
    exec(*conn_, "ROLLBACK");

    // Once the orphan is gone the same rebuild goes through.
    exec(*conn_, "DELETE FROM child WHERE id = 2");
    // The same two designs can be used again because the failed attempt left the table exactly as
    // loaded describes it.
    Status done = apply(*conn_, Engine::sqlite, loaded, next);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(rows(*conn_, "SELECT type FROM pragma_table_info('child') WHERE name = 'qty'"), Rows{"REAL"});
}

}  // namespace
}  // namespace quorv::db::design_test
