// The MySQL and MariaDB reader on recorded information_schema rows (MySQL's own default rules
// among them, since only MariaDB runs here): the query texts of each engine, the checks query
// whose failure is ignored, columns with generated, on-update, collation and default rules,
// options, the primary key and indexes, foreign keys with and without another schema, and
// triggers; and the type splitting, the default rules and the 64-bit reader as tables.
#include <gtest/gtest.h>

#include "db/design_load/mysql_design.hpp"
#include "feed.hpp"

namespace quorv::db {
namespace {

using design_test::feed;
using design_test::row;
using design_test::Rows;

// Checks the reader at two levels. The first three cases run it through feed, which answers its
// queries by position: columns, table options, indexes, foreign keys, checks, triggers. The full
// set of rows is compared as JSON with a hand-built design, so an unset field matters as well. The
// remaining cases call split_mysql_type, mysql_column_default and row_u64 directly, with one table
// of inputs and wanted results each.
TEST(MysqlDesign, QueriesOfEachEngine) {
    // Both names need escaping: the quote is doubled, and so is the backslash, since MySQL string
    // literals treat it as an escape character by default. a\b becomes a\\b in the SQL, written
    // with four backslashes in the C++ literal.
    MysqlDesignReader maria(Engine::mariadb, "it's", "a\\b");
    auto fed = feed(maria, {});
    ASSERT_EQ(fed.queries.size(), 6u);
    EXPECT_EQ(
        fed.queries[1].sql,
        "SELECT ENGINE AS eng, TABLE_COLLATION AS coll, AUTO_INCREMENT AS ai, TABLE_COMMENT AS comment FROM "
        "information_schema.TABLES WHERE TABLE_SCHEMA = 'it''s' AND TABLE_NAME = 'a\\\\b'");
    // MariaDB's CHECK_CONSTRAINTS has a TABLE_NAME column to filter on. MySQL's has none, so its
    // query further down joins TABLE_CONSTRAINTS to find the table.
    EXPECT_EQ(
        fed.queries[4].sql,
        "SELECT CONSTRAINT_NAME AS name, CHECK_CLAUSE AS def FROM information_schema.CHECK_CONSTRAINTS WHERE "
        "CONSTRAINT_SCHEMA = 'it''s' AND TABLE_NAME = 'a\\\\b'");
    for (std::size_t i = 0; i < fed.queries.size(); ++i)
        EXPECT_EQ(fed.queries[i].failure_ignored, i == 4) << i;

    MysqlDesignReader mysql(Engine::mysql, "s", "t");
    auto mine = feed(mysql, {});
    ASSERT_EQ(mine.queries.size(), 6u);
    EXPECT_EQ(
        mine.queries[4].sql,
        "SELECT c.CONSTRAINT_NAME AS name, c.CHECK_CLAUSE AS def FROM information_schema.CHECK_CONSTRAINTS c "
        "JOIN information_schema.TABLE_CONSTRAINTS t ON t.CONSTRAINT_SCHEMA = c.CONSTRAINT_SCHEMA AND "
        "t.CONSTRAINT_NAME = c.CONSTRAINT_NAME WHERE t.TABLE_SCHEMA = 's' AND t.TABLE_NAME = 't' AND "
        "t.CONSTRAINT_TYPE = 'CHECK'");
    EXPECT_EQ(
        mine.queries[5].sql,
        "SELECT TRIGGER_NAME AS name, ACTION_TIMING AS timing, EVENT_MANIPULATION AS event, ACTION_STATEMENT "
        "AS body FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = 's' AND EVENT_OBJECT_TABLE = "
        "'t' ORDER BY ACTION_ORDER");
}

TEST(MysqlDesign, MysqlRowsBecomeTheDesign) {
    const Rows columns = {
        row({{"name", "id"},
             {"dt", "int"},
             {"ct", "int(10) unsigned"},
             {"nullable", "NO"},
             {"dflt", std::nullopt},
             {"extra", "auto_increment"},
             {"comment", ""},
             {"coll", std::nullopt}}),
        row({{"name", "label"},
             {"dt", "varchar"},
             {"ct", "varchar(40)"},
             {"nullable", "YES"},
             {"dflt", "it's"},
             {"extra", ""},
             {"comment", "shown"},
             {"coll", "utf8mb4_general_ci"}}),
        row({{"name", "seen"},
             {"dt", "datetime"},
             {"ct", "datetime"},
             {"nullable", "YES"},
             {"dflt", "CURRENT_TIMESTAMP"},
             {"extra", "DEFAULT_GENERATED on update CURRENT_TIMESTAMP"},
             {"coll", std::nullopt}}),
        row({{"name", "uid"},
             {"dt", "char"},
             {"ct", "char(36)"},
             {"dflt", "uuid()"},
             {"extra", "DEFAULT_GENERATED"},
             {"coll", "latin1_bin"}}),
        row({{"name", "twice"},
             {"dt", "int"},
             {"ct", "int"},
             {"dflt", std::nullopt},
             {"extra", "STORED GENERATED"},
             {"gen", "(`id` * 2)"}}),
        row({{"name", "half"},
             {"dt", "int"},
             {"ct", "int"},
             {"dflt", "7"},
             {"extra", "VIRTUAL GENERATED"},
             {"gen", "(`id` / 2)"}}),
        row({{"name", "zero"}, {"dt", "int"}, {"ct", "int"}, {"dflt", "0"}, {"extra", ""}}),
    };
    // The table's collation arrives after the columns, so the comparison that drops label's
    // collation and keeps uid's cannot be made while the column rows are being read.
    const Rows options = {
        row({{"eng", "InnoDB"}, {"coll", "utf8mb4_general_ci"}, {"ai", "42"}, {"comment", ""}})};
    // Rows of one name form one index. The second by_label row disagrees on nonuniq and method and
    // has no comment; the first row's values win. The D in its coll cell makes the column seen
    // descending.
    const Rows indexes = {
        row({{"name", "PRIMARY"},
             {"nonuniq", "0"},
             {"col", "id"},
             {"coll", "A"},
             {"part", std::nullopt},
             {"method", "BTREE"}}),
        row({{"name", "by_label"},
             {"nonuniq", "1"},
             {"col", "label"},
             {"coll", "A"},
             {"part", "10"},
             {"method", "BTREE"},
             {"comment", "prefix"}}),
        row({{"name", "by_label"},
             {"nonuniq", "0"},
             {"col", "seen"},
             {"coll", "D"},
             {"part", std::nullopt},
             {"method", "HASH"}}),
        row({{"name", "u_uid"},
             {"nonuniq", "0"},
             {"col", "uid"},
             {"coll", "A"},
             {"method", "BTREE"},
             {"comment", ""}}),
    };
    // The reader is built for schema shop, so fk_local's reference to shop comes out without a
    // schema, while fk_far keeps "other". The two fk_far rows join into one key with its column
    // pairs in row order.
    const Rows foreign_keys = {
        row({{"name", "fk_local"},
             {"col", "id"},
             {"ref_schema", "shop"},
             {"ref_table", "p"},
             {"ref_col", "pid"},
             {"upd", "NO ACTION"},
             {"del", "CASCADE"}}),
        row({{"name", "fk_far"},
             {"col", "zero"},
             {"ref_schema", "other"},
             {"ref_table", "q"},
             {"ref_col", "qid"},
             {"upd", "RESTRICT"},
             {"del", "SET NULL"}}),
        row({{"name", "fk_far"},
             {"col", "half"},
             {"ref_schema", "other"},
             {"ref_table", "q"},
             {"ref_col", "qid2"},
             {"upd", "RESTRICT"},
             {"del", "SET NULL"}}),
    };
    const Rows checks = {row({{"name", "c1"}, {"def", "(`zero` >= 0)"}})};
    const Rows triggers = {
        row({{"name", "tr`g"}, {"timing", "BEFORE"}, {"event", "INSERT"}, {"body", "SET NEW.zero = 0"}})};

    MysqlDesignReader reader(Engine::mysql, "shop", "t");
    auto fed = feed(reader, {columns, options, indexes, foreign_keys, checks, triggers});

    TableDesign want;
    ColumnDef id;
    id.name = "id";
    id.dataType = "int";
    id.length = 10;
    id.unsigned_ = true;
    id.notNull = true;
    id.autoIncrement = true;
    ColumnDef label;
    label.name = "label";
    label.dataType = "varchar";
    label.length = 40;
    // MySQL reports a text default bare, so the reader quotes it and doubles the quote inside:
    // it's becomes 'it''s'.
    label.default_ = "'it''s'";
    label.comment = "shown";
    ColumnDef seen;
    seen.name = "seen";
    seen.dataType = "datetime";
    // CURRENT_TIMESTAMP stays without parentheses although extra says DEFAULT_GENERATED; uuid()
    // below, with the same mark, gets a pair.
    seen.default_ = "CURRENT_TIMESTAMP";
    seen.onUpdate = "CURRENT_TIMESTAMP";
    ColumnDef uid;
    uid.name = "uid";
    uid.dataType = "char";
    uid.length = 36;
    uid.default_ = "(uuid())";
    uid.collation = "latin1_bin";
    ColumnDef twice;
    twice.name = "twice";
    twice.dataType = "int";
    twice.generated = "(`id` * 2)";
    twice.generatedStored = true;
    ColumnDef half;
    half.name = "half";
    half.dataType = "int";
    // The recorded default of 7 is dropped, because a generated column cannot have a default as
    // well.
    half.generated = "(`id` / 2)";
    ColumnDef zero;
    zero.name = "zero";
    zero.dataType = "int";
    zero.default_ = "0";
    want.columns = {id, label, seen, uid, twice, half, zero};
    want.primaryKey = {"id"};
    want.indexes = {
        {std::nullopt,
         "by_label",
         {{"label", false, 10u}, {"seen", true, std::nullopt}},
         false,
         false,
         "btree",
         std::nullopt,
         "prefix"},
        {std::nullopt,
         "u_uid",
         {{"uid", false, std::nullopt}},
         true,
         false,
         "btree",
         std::nullopt,
         std::nullopt},
    };
    // Delete action first, then update. NO ACTION and RESTRICT are kept as the server names them,
    // where the SQL Server reader leaves NO_ACTION out.
    want.foreignKeys = {
        {std::nullopt, "fk_local", {"id"}, std::nullopt, "p", {"pid"}, "CASCADE", "NO ACTION"},
        {std::nullopt, "fk_far", {"zero", "half"}, "other", "q", {"qid", "qid2"}, "SET NULL", "RESTRICT"},
    };
    want.checks = {{std::nullopt, "c1", "(`zero` >= 0)"}};
    // The query returns just the trigger's body, so the reader puts the statement together from
    // timing, event and names, doubling the backtick inside tr`g.
    want.triggers = {{std::nullopt, "tr`g",
                      "CREATE TRIGGER `tr``g` BEFORE INSERT ON `shop`.`t` FOR EACH ROW SET NEW.zero = 0"}};
    // The options row has no character set; utf8mb4 is the part of the collation name before its
    // first underscore.
    want.options = {"InnoDB", "utf8mb4", "utf8mb4_general_ci", 42u};
    EXPECT_EQ(design_test::json(fed.design), design_test::json(want));
}

// With no options row there is no table collation to compare with, so a column's collation has to
// stay, or it would be lost from the design.
TEST(MysqlDesign, WithoutTableRowTheColumnsKeepEveryCollation) {
    const Rows columns = {row({{"name", "a"}, {"ct", "text"}, {"dt", "text"}, {"coll", "utf8mb4_bin"}})};
    MysqlDesignReader reader(Engine::mariadb, "", "t");
    auto fed = feed(reader, {columns, {}});
    ASSERT_EQ(fed.design.columns.size(), 1u);
    EXPECT_EQ(fed.design.columns[0].collation, "utf8mb4_bin");
    EXPECT_EQ(fed.design.options, TableOptions{});
    EXPECT_EQ(fed.design.comment, std::nullopt);
}

TEST(MysqlDesign, SplitType) {
    struct Case {
        const char* type;
        MysqlType want;
    };
    // Wanted fields are base name, length, scale and unsigned. Names turn to lower case, but enum
    // and set are returned as written, since folding would change their values, and an unsigned
    // after set is discarded. A number that does not fit costs just the number: int(-1) and
    // int(99999999999), beyond the 32-bit limit of 4294967295, still give int. float(+7,) shows a
    // plus sign accepted and an empty scale left absent.
    const Case cases[] = {
        {"int(10) unsigned", {"int", 10u, std::nullopt, true}},
        {"bigint unsigned", {"bigint", std::nullopt, std::nullopt, true}},
        {"decimal(10,2)", {"decimal", 10u, 2u, false}},
        {"DOUBLE(8, 2) UNSIGNED ZEROFILL", {"double", 8u, 2u, true}},
        {"varchar(255)", {"varchar", 255u, std::nullopt, false}},
        {"enum('a','B')", {"enum('a','B')", std::nullopt, std::nullopt, false}},
        {"SET('x') unsigned", {"SET('x')", std::nullopt, std::nullopt, false}},
        {"int(-1)", {"int", std::nullopt, std::nullopt, false}},
        {"int(99999999999)", {"int", std::nullopt, std::nullopt, false}},
        {"float(+7,)", {"float", 7u, std::nullopt, false}},
        {"", {"", std::nullopt, std::nullopt, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_mysql_type(c.type), c.want) << c.type;
}

TEST(MysqlDesign, ColumnDefaults) {
    struct Case {
        Engine engine;
        std::optional<std::string> value;
        const char* extra;
        const char* type;
        std::optional<std::string> want;
    };
    // MariaDB reports defaults as SQL text, so they pass through; an upper-case NULL means no
    // default, while null in lower case is kept. MySQL reports bare values: text types get quoted
    // and escaped, while int, decimal and bit do not. With DEFAULT_GENERATED, in upper or lower
    // case, the value is an expression and gets parentheses, except CURRENT_TIMESTAMP and now().
    // (1 + 1) gains a second pair, as it already has one of its own.
    const Case cases[] = {
        {Engine::mariadb, std::nullopt, "", "int", std::nullopt},
        {Engine::mariadb, "NULL", "", "varchar", std::nullopt},
        {Engine::mariadb, "null", "", "varchar", "null"},
        {Engine::mariadb, "'abc'", "", "varchar", "'abc'"},
        {Engine::mysql, "abc", "", "varchar", "'abc'"},
        {Engine::mysql, "a\\b", "", "text", "'a\\\\b'"},
        {Engine::mysql, "0", "", "int", "0"},
        {Engine::mysql, "1.5", "", "decimal", "1.5"},
        {Engine::mysql, "b'1'", "", "bit", "b'1'"},
        {Engine::mysql, "CURRENT_TIMESTAMP", "DEFAULT_GENERATED on update CURRENT_TIMESTAMP", "datetime",
         "CURRENT_TIMESTAMP"},
        {Engine::mysql, "now()", "default_generated", "datetime", "now()"},
        {Engine::mysql, "uuid()", "DEFAULT_GENERATED", "char", "(uuid())"},
        {Engine::mysql, "(1 + 1)", "DEFAULT_GENERATED", "int", "((1 + 1))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mysql_column_default(c.engine, c.value, c.extra, c.type), c.want)
            << c.value.value_or("(none)");
}

TEST(MysqlDesign, RowU64) {
    // A leading plus and a .0 fraction are accepted. 18446744073709551615 is 2^64 - 1, the largest
    // value that fits; one more must give nothing rather than wrap round to 0. A lone sign, an
    // exponent, empty text and NULL give nothing too.
    const std::pair<Cell, std::optional<std::uint64_t>> cases[] = {
        {Cell("42"), 42u},
        {Cell("42.0"), 42u},
        {Cell("+7"), 7u},
        {Cell("18446744073709551615"), 18446744073709551615u},
        {Cell("18446744073709551616"), std::nullopt},
        {Cell("-1"), std::nullopt},
        {Cell("+"), std::nullopt},
        {Cell(""), std::nullopt},
        {Cell("1e3"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [value, want] : cases)
        EXPECT_EQ(row_u64(row({{"ai", value}}), "ai"), want) << value.value_or("NULL");
}

}  // namespace
}  // namespace quorv::db
