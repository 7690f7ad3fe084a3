// Reading SQLite's stored CREATE texts: declared types, AUTOINCREMENT, the parenthesised body,
// generated expressions (also after a parenthesised type, in the short AS ( form, for quoted
// names and past literals and comments), CHECK constraints (none from quoted text or comments,
// the names and the numbering) and the condition of a partial index.
#include <gtest/gtest.h>

#include "db/design_load/sqlite_text.hpp"

namespace quorv::db {
namespace {

TEST(SqliteText, SplitType) {
    struct Case {
        const char* declared;
        SqliteType want;
    };
    const Case cases[] = {
        {"VARCHAR(255)", {"varchar", 255u, std::nullopt}},
        {"DECIMAL(10, 2)", {"decimal", 10u, 2u}},
        {"", {"", std::nullopt, std::nullopt}},
        {"  Double Precision ", {"double precision", std::nullopt, std::nullopt}},
        {"NUMERIC(+7,x)", {"numeric", 7u, std::nullopt}},
        {"CHAR(4294967296)", {"char", std::nullopt, std::nullopt}},
        {"INT(3) NOT NULL(", {"int", 3u, std::nullopt}},  // the last ")" closes
        {"TEXT)(", {"text)(", std::nullopt, std::nullopt}},
        {"ÄBC(1,2,3)", {"äbc", 1u, 2u}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_sqlite_type(c.declared), c.want) << c.declared;
}

TEST(SqliteText, Autoincrement) {
    EXPECT_TRUE(has_autoincrement("CREATE TABLE t (id INTEGER PRIMARY KEY autoIncrement)"));
    EXPECT_FALSE(has_autoincrement("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
}

TEST(SqliteText, ParenBody) {
    EXPECT_EQ(paren_body("(a (b) ')' \"(\" `)`) tail", 0), "a (b) ')' \"(\" `)`");
    EXPECT_EQ(paren_body("x(a 'it''s)' b)", 1), "a 'it''s)' b");
    EXPECT_EQ(paren_body("([a)b])", 0), "[a");  // brackets are plain characters
    EXPECT_EQ(paren_body("(never closed", 0), std::nullopt);
}

TEST(SqliteText, GeneratedExpressions) {
    struct Case {
        const char* create;
        const char* column;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"CREATE TABLE t (price REAL, qty INT, total REAL GENERATED ALWAYS AS (price * qty) STORED)", "total",
         "price * qty"},
        {"CREATE TABLE t (price REAL, total REAL GENERATED ALWAYS AS ( price * 2 ) VIRTUAL)", "TOTAL",
         "price * 2"},
        // The short form and a parenthesised type.
        {"CREATE TABLE t (price REAL, total REAL AS (price * qty))", "total", "price * qty"},
        {"CREATE TABLE t (a NUMERIC(10,2), b NUMERIC(10,2) GENERATED ALWAYS AS (a + 1) STORED)", "b",
         "a + 1"},
        {"CREATE TABLE t (a INT, b DECIMAL(5, 1) AS (round(a, 1)))", "b", "round(a, 1)"},
        // Quoted names, literals and comments holding commas, parentheses or the keywords.
        {"CREATE TABLE t (\"my col\" INT, \"tot\"\"al\" INT AS (\"my col\" + 1))", "tot\"al",
         "\"my col\" + 1"},
        {"CREATE TABLE t (a TEXT DEFAULT 'x, b AS (1)', b TEXT AS (a || ')'))", "b", "a || ')'"},
        {"CREATE TABLE t (a INT, -- b AS (2),\n b INT /* AS (3) */ AS (a * 3))", "b", "a * 3"},
        {"CREATE TABLE [t] ([a] INT, `b` INT GENERATED ALWAYS AS (a) STORED)", "b", "a"},
        // A cast inside a default is no generation clause; nor is another column's.
        {"CREATE TABLE t (a INT DEFAULT (CAST(1 AS (INT))), b INT AS (a))", "a", std::nullopt},
        {"CREATE TABLE t (a INT, b INT AS (a))", "a", std::nullopt},
        {"CREATE TABLE t (a INT, b INT AS (a", "b", std::nullopt},
        {"CREATE TABLE t (a INT)", "missing", std::nullopt},
        {"", "a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sqlite_generated_expression(c.create, c.column), c.want) << c.create << " / " << c.column;
}

TEST(SqliteText, CheckConstraints) {
    struct Case {
        const char* create;
        std::vector<CheckDef> want;
    };
    const Case cases[] = {
        {"CREATE TABLE t (qty INT, CONSTRAINT positive_qty CHECK (qty > 0))",
         {{std::nullopt, "positive_qty", "qty > 0"}}},
        {"CREATE TABLE t (qty INT CHECK(qty > 0))", {{std::nullopt, "check_1", "qty > 0"}}},
        {"CREATE TABLE t (a INT CHECK (a > 0), b INT CONSTRAINT \"b ok\" CHECK (b > 0), c INT, constraint "
         "c_ok "
         "check ( c < 9 ), CHECK (a <> c))",
         {{std::nullopt, "check_1", "a > 0"},
          {std::nullopt, "check_2", "b > 0"},  // a quoted name with a blank is no name
          {std::nullopt, "c_ok", "c < 9"},
          {std::nullopt, "check_4", "a <> c"}}},
        {"CREATE TABLE t (a INT CONSTRAINT [my check] CHECK (a > 1))", {{std::nullopt, "check_1", "a > 1"}}},
        {"CREATE TABLE t (a INT CONSTRAINT `a_ok` CHECK (a > 1))", {{std::nullopt, "a_ok", "a > 1"}}},
        // The word inside quoted text or a comment, or within another word, is no check.
        {"CREATE TABLE t (note TEXT DEFAULT 'CHECK (1 = 0)', \"CHECK (x)\" INT, check_date TEXT, "
         "recheck(x) INT, n TEXT CHECK (n <> 'CHECK (y)'))",
         {{std::nullopt, "check_1", "n <> 'CHECK (y)'"}}},
        {"CREATE TABLE t (a INT -- CHECK (a > 5)\n, b INT /* CHECK (b > 5) */ CHECK /* why */ (b < 5))",
         {{std::nullopt, "check_1", "b < 5"}}},
        {"CREATE TABLE t (a INT CHECK (a > (0)", {}},  // never closed
        {"CREATE TABLE t (a INT)", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite_check_constraints(c.create), c.want) << c.create;
}

TEST(SqliteText, IndexWhereClause) {
    EXPECT_EQ(sqlite_index_where_clause("CREATE INDEX i ON t (a) WHERE deleted_at IS NULL"),
              "deleted_at IS NULL");
    EXPECT_EQ(sqlite_index_where_clause("CREATE INDEX i ON t (a) where a > 0  "), "a > 0");
    EXPECT_EQ(sqlite_index_where_clause("CREATE INDEX i ON t (a) WHERE a > 0 AND b WHERE c"), "c");
    EXPECT_EQ(sqlite_index_where_clause("CREATE INDEX i ON t (a)\nWHERE a > 0"), std::nullopt);
    EXPECT_EQ(sqlite_index_where_clause("CREATE INDEX i ON t (a)"), std::nullopt);
}

TEST(SqliteText, IndexParts) {
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        {"CREATE INDEX i ON t (a DESC, lower(b), (c + 1) ASC) WHERE a > 0", {"a", "lower(b)", "(c + 1)"}},
        {"CREATE INDEX \"i(\" ON \"t (x\" (coalesce(a, ','), b COLLATE nocase)",
         {"coalesce(a, ',')", "b COLLATE nocase"}},
        {"CREATE INDEX i ON t (a /* first */, -- then\n b desc)", {"a", "b"}},
        {"CREATE INDEX i ON t (lower(a)", {}},  // never closed
    };
    for (const auto& [sql, want] : cases) EXPECT_EQ(sqlite_index_parts(sql), want) << sql;
}

}  // namespace
}  // namespace quorv::db
