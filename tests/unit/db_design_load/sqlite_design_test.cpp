// The SQLite reader on recorded answers: its query texts, the hidden columns of a virtual table
// left out, generated columns (one whose expression the CREATE text does not give keeps an empty
// expression, so it stays generated), the key order, one query per index except the primary
// key's, an expression key part read from the index's text, the conditions of partial indexes, the foreign
// keys' names and actions, and the checks.
#include <gtest/gtest.h>

#include "db/design_load/sqlite_design.hpp"
#include "feed.hpp"

namespace quorv::db {
namespace {

using design_test::feed;
using design_test::row;
using design_test::Rows;

// Answers are fed by position, so the order of the Rows below is the order in which the reader
// must ask. The apostrophe in the table name forces every query text to double it, while the names
// built for the design keep it single.
TEST(SqliteDesign, RecordedAnswersBecomeTheDesign) {
    // Column g has its expression in this text, but h says GENERATED ALWAYS with no AS clause, so
    // nothing can be read for it. The CHECK has no name and gets a numbered one.
    const Rows create = {
        row({{"sql",
              "CREATE TABLE \"it's\" (b INT, a INT, g INT AS (a + b), h INT GENERATED ALWAYS, "
              "CHECK (a > 0), PRIMARY KEY (b, a))"}})};
    // pk is a column's place in the key counted from 1, with 0 for none. Here a has 1 and b has 2,
    // so the key must come out as a, b although both the column order and the PRIMARY KEY clause
    // say b, a. In hidden, 1 is a virtual table's hidden column, 2 a virtual generated one and 3 a
    // stored one, so v disappears while g and h stay.
    const Rows columns = {
        row({{"name", "b"},
             {"type", "INT"},
             {"notnull", "1"},
             {"dflt_value", std::nullopt},
             {"pk", "2"},
             {"hidden", "0"}}),
        row({{"name", "a"},
             {"type", "INT"},
             {"notnull", "0"},
             {"dflt_value", "0"},
             {"pk", "1"},
             {"hidden", "0"}}),
        row({{"name", "v"}, {"type", ""}, {"pk", "0"}, {"hidden", "1"}}),
        row({{"name", "g"}, {"type", "INT"}, {"pk", "0"}, {"hidden", "2"}}),
        row({{"name", "h"}, {"type", "INT"}, {"pk", "0"}, {"hidden", "3"}}),
    };
    // Origin decides two things: pk gets no column query and no entry in the design, and u sets
    // the flag after the unique one in the expected index, which c leaves false.
    const Rows index_list = {
        row({{"name", "sqlite_autoindex_it's_1"}, {"uniq", "1"}, {"origin", "pk"}, {"partial", "0"}}),
        row({{"name", "live"}, {"uniq", "1"}, {"origin", "c"}, {"partial", "1"}}),
        row({{"name", "sqlite_autoindex_it's_2"}, {"uniq", "1"}, {"origin", "u"}, {"partial", "0"}}),
    };
    // The rows come in another order than the index list, so a text must be matched to its index
    // by name. An index made by a constraint has no stored text, hence the null.
    const Rows index_texts = {
        row({{"name", "sqlite_autoindex_it's_2"}, {"sql", std::nullopt}}),
        row({{"name", "live"},
             {"sql", "CREATE UNIQUE INDEX live ON \"it's\" (a DESC, lower(b)) WHERE a > 1"}}),
    };
    // An expression part has a null name and cid -2. Its text is taken by position from the CREATE
    // INDEX statement: the second row gets the second part, lower(b).
    const Rows live_columns = {row({{"name", "a"}, {"descending", "1"}, {"cid", "1"}}),
                               row({{"name", std::nullopt}, {"descending", "0"}, {"cid", "-2"}})};
    const Rows auto_columns = {row({{"name", "g"}, {"descending", "0"}})};
    // Rows with the same id form one foreign key, with seq ordering its columns, so three rows
    // give two keys. A null target column becomes an empty name, and NO ACTION becomes an unset
    // action.
    const Rows foreign_keys = {
        row({{"id", "0"},
             {"seq", "0"},
             {"table", "p"},
             {"from", "a"},
             {"to", std::nullopt},
             {"on_update", "NO ACTION"},
             {"on_delete", "CASCADE"}}),
        row({{"id", "1"},
             {"seq", "0"},
             {"table", "q"},
             {"from", "a"},
             {"to", "x"},
             {"on_update", "SET NULL"},
             {"on_delete", "NO ACTION"}}),
        row({{"id", "1"},
             {"seq", "1"},
             {"table", "q"},
             {"from", "b"},
             {"to", "y"},
             {"on_update", "SET NULL"},
             {"on_delete", "NO ACTION"}}),
    };
    const Rows triggers = {
        row({{"name", "t1"}, {"sql", "CREATE TRIGGER t1 AFTER INSERT ON \"it's\" BEGIN END"}})};

    SqliteDesignReader reader("it's");
    auto fed = feed(reader, {create, columns, index_list, index_texts, live_columns, auto_columns,
                             foreign_keys, triggers});
    // Eight is four queries on the table and its indexes, one for each of the two indexes not from
    // the primary key, then foreign keys and triggers.
    ASSERT_EQ(fed.queries.size(), 8u);
    EXPECT_EQ(fed.queries[0].sql, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'it''s'");
    EXPECT_EQ(fed.queries[1].sql, "SELECT * FROM pragma_table_xinfo('it''s')");
    EXPECT_EQ(fed.queries[2].sql,
              R"(SELECT name, "unique" AS uniq, origin, partial FROM pragma_index_list('it''s'))");
    EXPECT_EQ(fed.queries[3].sql,
              "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'it''s'");
    EXPECT_EQ(
        fed.queries[4].sql,
        R"(SELECT name, "desc" AS descending, cid FROM pragma_index_xinfo('live') WHERE key = 1 ORDER BY seqno)");
    EXPECT_EQ(
        fed.queries[5].sql,
        R"(SELECT name, "desc" AS descending, cid FROM pragma_index_xinfo('sqlite_autoindex_it''s_2') WHERE key = 1 ORDER BY seqno)");
    // The order by id and seq keeps the rows of one key together and its column pairs aligned,
    // here a with x and b with y.
    EXPECT_EQ(fed.queries[6].sql, "SELECT * FROM pragma_foreign_key_list('it''s') ORDER BY id, seq");
    EXPECT_EQ(
        fed.queries[7].sql,
        "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'it''s' ORDER BY name");

    TableDesign want;
    ColumnDef b;
    b.name = "b";
    // The declared INT is expected in lower case.
    b.dataType = "int";
    b.notNull = true;
    ColumnDef a;
    a.name = "a";
    a.dataType = "int";
    a.default_ = "0";
    ColumnDef g;
    g.name = "g";
    g.dataType = "int";
    g.generated = "a + b";
    ColumnDef h;
    h.name = "h";
    h.dataType = "int";
    h.generated = "";  // generated, its expression unread
    // Set because hidden is 3; g, with 2, keeps the default.
    h.generatedStored = true;
    want.columns = {b, a, g, h};
    want.primaryKey = {"a", "b"};
    want.indexes = {
        {std::nullopt,
         "live",
         {{"a", true, std::nullopt}, {"lower(b)", false, std::nullopt, true}},
         true,
         false,
         std::nullopt,
         "a > 1",
         std::nullopt},
        {std::nullopt,
         "sqlite_autoindex_it's_2",
         {{"g", false, std::nullopt}},
         true,
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    want.foreignKeys = {
        {std::nullopt, "fk_it's_0", {"a"}, std::nullopt, "p", {""}, "CASCADE", std::nullopt},
        {std::nullopt, "fk_it's_1", {"a", "b"}, std::nullopt, "q", {"x", "y"}, std::nullopt, "SET NULL"},
    };
    want.checks = {{std::nullopt, "check_1", "a > 0"}};
    want.triggers = {{std::nullopt, "t1", "CREATE TRIGGER t1 AFTER INSERT ON \"it's\" BEGIN END"}};
    // Comparing the JSON covers the whole design at once, so a field left unset above must also be
    // left unset by the reader.
    EXPECT_EQ(design_test::json(fed.design), design_test::json(want));
}

// AUTOINCREMENT is looked for in the whole CREATE text, which does not tell the column, so the
// mark goes by pk: id has 1 and gets it, x has 0 and does not.
TEST(SqliteDesign, AutoincrementMarksEveryKeyColumn) {
    const Rows create = {row({{"sql", "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x INT)"}})};
    const Rows columns = {row({{"name", "id"}, {"type", "INTEGER"}, {"pk", "1"}}),
                          row({{"name", "x"}, {"type", "INT"}, {"pk", "0"}})};
    SqliteDesignReader reader("t");
    auto fed = feed(reader, {create, columns});
    ASSERT_EQ(fed.design.columns.size(), 2u);
    EXPECT_TRUE(fed.design.columns[0].autoIncrement);
    EXPECT_FALSE(fed.design.columns[1].autoIncrement);
    EXPECT_EQ(fed.queries.size(), 6u);  // no index listed: no per-index query
}

}  // namespace
}  // namespace quorv::db
