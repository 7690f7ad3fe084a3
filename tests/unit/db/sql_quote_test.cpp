// Quoting names and values for each engine family, dump value literals, the paging tail and the
// clause items.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/sql_quote.hpp"

namespace sql_quote_test {

using namespace quorv::db;
using namespace std::string_literals;

// Redis has no SQL of its own but is listed too, so the quoting functions have to give a result
// for it as well.
constexpr Engine all_engines[] = {Engine::postgres, Engine::mysql, Engine::mariadb,
                                  Engine::sqlite,   Engine::mssql, Engine::redis};

// Only the character that closes the quoted name is doubled: in "a]b[c" the ] is, the [ is not.
// Backslashes, dots, line breaks and a NUL byte pass through unchanged, and an empty name still
// gets its pair of quotes. Redis shares the double quotes of PostgreSQL and SQLite. The s suffix
// matters for the NUL: adding '\0' to a plain literal would move a pointer by zero and append
// nothing.
TEST(SqlQuote, Identifiers) {
    struct Case {
        Engine engine;
        std::string name;
        std::string quoted;
    } cases[] = {
        {Engine::postgres, "", "\"\""},
        {Engine::mysql, "", "``"},
        {Engine::mssql, "", "[]"},
        {Engine::postgres, "select", "\"select\""},
        {Engine::postgres, "a\"b`c", "\"a\"\"b`c\""},
        {Engine::sqlite, "a\"b", "\"a\"\"b\""},
        {Engine::redis, "a\"b", "\"a\"\"b\""},
        {Engine::mysql, "a\"b`c", "`a\"b``c`"},
        {Engine::mariadb, "a`b", "`a``b`"},
        {Engine::mssql, "a]b[c", "[a]]b[c]"},
        {Engine::postgres, "a\\b. c\n"s + '\0', "\"a\\b. c\n"s + '\0' + "\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_sql_ident(c.engine, c.name), c.quoted) << c.name;
}

// MySQL and MariaDB treat a backslash as an escape, so it is doubled along with the quote: the two
// characters \' become '\\'''. For the other engines it is an ordinary character. SQL Server gets
// the N prefix so that the text is read as Unicode, even when it is empty.
TEST(SqlQuote, StringLiterals) {
    struct Case {
        Engine engine;
        std::optional<std::string> value;
        std::string literal;
    } cases[] = {
        {Engine::postgres, "it's", "'it''s'"}, {Engine::sqlite, "it's", "'it''s'"},
        {Engine::mysql, "it's", "'it''s'"},    {Engine::mssql, "it's", "N'it''s'"},
        {Engine::mysql, "\\'", "'\\\\'''"},    {Engine::mariadb, "a\\b", "'a\\\\b'"},
        {Engine::postgres, "\\'", "'\\'''"},   {Engine::mssql, "a\\b", "N'a\\b'"},
        {Engine::postgres, "", "''"},          {Engine::mssql, "", "N''"},
        {Engine::redis, "x", "'x'"},           {Engine::postgres, "12", "'12'"},  // numbers stay texts
    };
    // The message dereferences the value, so a row in this table must not hold nullopt; that input
    // has its own loop below.
    for (const Case& c : cases) EXPECT_EQ(quote_sql_literal(c.engine, c.value), c.literal) << *c.value;
    // A missing value is the bare keyword, without quotes or N prefix, and so differs from the
    // text 'NULL'.
    for (Engine e : all_engines) EXPECT_EQ(quote_sql_literal(e, std::nullopt), "NULL");
}

TEST(SqlQuote, QualifiedNames) {
    EXPECT_EQ(quote_qualified_name(Engine::postgres, "public", "t"), "\"public\".\"t\"");
    // Each part is quoted by itself and joined by a dot outside the quotes; quoting the joined
    // text would make it one name.
    EXPECT_EQ(quote_qualified_name(Engine::mssql, "dbo", "a]b"), "[dbo].[a]]b]");
    EXPECT_EQ(quote_qualified_name(Engine::mysql, "shop", "t"), "`shop`.`t`");
    // An empty schema counts as no schema, just like nullopt. An empty quoted qualifier would not
    // be a valid name.
    EXPECT_EQ(quote_qualified_name(Engine::postgres, "", "t"), "\"t\"");
    EXPECT_EQ(quote_qualified_name(Engine::mysql, std::nullopt, "t"), "`t`");
}

TEST(SqlQuote, DumpValueLiterals) {
    // The declared type decides how the value is read, whatever its case. For a MySQL
    // VARBINARY(16) the text 0x41 is four bytes, 30 78 34 31, whereas SQLite and SQL Server hand
    // over binary data already as hex text. A SQLite real keeps a decimal point so that it is not
    // stored as an integer, and 9e999 overflows to infinity when read. Values with a NUL byte are
    // built with an explicit length, since the plain literal would be cut there.
    struct Case {
        Engine engine;
        std::string type;
        std::optional<std::string> value;
        std::string literal;
    } cases[] = {
        // MySQL/MariaDB binary columns: the bytes as read, as a hex literal whatever they look like.
        {Engine::mysql, "longblob", std::string("\x0a\xff", 2), "0x0aff"},
        {Engine::mariadb, "VARBINARY(16)", "0x41", "0x30783431"},
        {Engine::mysql, "blob", "0X0AFF", "0x305830414646"},
        {Engine::mysql, "blob", "it's", "0x69742773"},
        {Engine::mysql, "blob", "0", "0x30"},
        // MySQL reads a bare 0x as a name: the empty value is written as an empty X literal.
        {Engine::mysql, "blob", "", "X''"},
        {Engine::mariadb, "tinyblob", "0x", "0x3078"},
        {Engine::mysql, "bit", "\x05", "0x05"},
        {Engine::mariadb, "geometry", std::string("\0\1", 2), "0x0001"},
        // MySQL texts are strings whatever they hold; bytes that are not UTF-8 go in as bytes.
        {Engine::mysql, "text", "0x0AFF", "'0x0AFF'"},
        {Engine::mariadb, "varchar", "it's \\", "'it''s \\\\'"},
        {Engine::mysql, "varchar", "NULL", "'NULL'"},
        {Engine::mysql, "varchar", "\xff", "0xff"},
        // SQLite: each value by its own storage class.
        {Engine::sqlite, "BLOB", "0x0AFF", "X'0AFF'"},
        {Engine::sqlite, "blob", "0x", "X''"},
        {Engine::sqlite, "blob", "0x12 ", "'0x12 '"},  // not a blob's hex text
        {Engine::sqlite, "text", "0x0AFF", "'0x0AFF'"},
        {Engine::sqlite, "blob(16)", "0x0AFF", "'0x0AFF'"},
        {Engine::sqlite, "integer", "-42", "-42"},
        {Engine::sqlite, "integer", "4x", "'4x'"},
        {Engine::sqlite, "real", "3", "3.0"},
        {Engine::sqlite, "real", "-0", "-0.0"},
        {Engine::sqlite, "real", "-0.000001", "-0.000001"},
        {Engine::sqlite, "real", "inf", "9e999"},
        {Engine::sqlite, "real", "-inf", "-9e999"},
        {Engine::sqlite, "text", std::string("a\0b", 3), "CAST(X'610062' AS TEXT)"},
        {Engine::sqlite, "text", "\xff", "CAST(X'ff' AS TEXT)"},
        // PostgreSQL: the text form, quoted; bytes that are not UTF-8 (SQL_ASCII) in an escape string.
        {Engine::postgres, "bytea", "\\x0aff", "'\\x0aff'"},
        {Engine::postgres, "text", "0x0AFF", "'0x0AFF'"},
        {Engine::postgres, "text", "caf\xe9 'q' \\\n", "E'caf\\xe9 ''q'' \\\\\\x0a'"},
        // SQL Server binary data arrives as its 0x text.
        {Engine::mssql, "varbinary", "0x0AFF", "0x0AFF"},
        {Engine::mssql, "image", "0x00", "0x00"},
        {Engine::mssql, "BigVarBinary", "0x01", "0x01"},
        {Engine::mssql, "binary", "0x", "0x"},
        {Engine::mssql, "nvarchar", "0x01", "N'0x01'"},
        {Engine::mssql, "", "x", "N'x'"},
        {Engine::mysql, "blob", std::nullopt, "NULL"},
        {Engine::sqlite, "real", std::nullopt, "NULL"},
        {Engine::postgres, "text", std::nullopt, "NULL"},
    };
    // Unlike the string literal table, this one has rows without a value, so the message needs a
    // fallback.
    for (const Case& c : cases)
        EXPECT_EQ(dump_value_literal(c.engine, c.type, c.value), c.literal)
            << c.type << " " << c.value.value_or("-");
}

TEST(SqlQuote, OrderingAndPaging) {
    // SQL Server accepts OFFSET and FETCH only behind an ORDER BY, so a query without a sort gets
    // one that orders by nothing. The arguments are limit, then offset; this form prints them the
    // other way round.
    EXPECT_EQ(order_by_clause(Engine::mssql, "SELECT * FROM t", std::nullopt, 100, 0),
              "SELECT * FROM t ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY");
    // The sort text is inserted as it stands, so its names must be quoted beforehand.
    EXPECT_EQ(order_by_clause(Engine::mssql, "q", "[a] DESC", 5, 10),
              "q ORDER BY [a] DESC OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY");
    EXPECT_EQ(order_by_clause(Engine::postgres, "SELECT * FROM t", std::nullopt, 100, 0),
              "SELECT * FROM t LIMIT 100 OFFSET 0");
    // The limit is the largest unsigned 64-bit value: a signed or narrower type on the way would
    // change the digits.
    EXPECT_EQ(order_by_clause(Engine::mysql, "q", "`a`, `b` DESC", 18446744073709551615u, 1234567),
              "q ORDER BY `a`, `b` DESC LIMIT 18446744073709551615 OFFSET 1234567");
}

TEST(SqlQuote, ClauseItems) {
    EXPECT_EQ(sort_key_sql(Engine::postgres, {"a\"b", false}), "\"a\"\"b\"");
    EXPECT_EQ(sort_key_sql(Engine::mssql, {"x", true}), "[x] DESC");
    // A prefix length belongs to the MySQL family. PostgreSQL drops the 20, while MySQL writes it
    // between the name and DESC.
    EXPECT_EQ(index_column_sql(Engine::postgres, {"c", false, 20}), "\"c\"");
    EXPECT_EQ(index_column_sql(Engine::mysql, {"c", true, 20}), "`c`(20) DESC");
    EXPECT_EQ(index_column_sql(Engine::mariadb, {"c", false, std::nullopt}), "`c`");
    EXPECT_EQ(index_column_sql(Engine::sqlite, {"c", true, std::nullopt}), "\"c\" DESC");
    // The name is quoted, but the expression goes in verbatim, its own quotes included.
    EXPECT_EQ(check_constraint_sql(Engine::mssql, {std::nullopt, "ck]1", "a > 0 AND b IN ('x')"}),
              "CONSTRAINT [ck]]1] CHECK (a > 0 AND b IN ('x'))");
    // The first field leaves no trace in the text, and empty parts are written out without an
    // error.
    EXPECT_EQ(check_constraint_sql(Engine::postgres, {"old", "", ""}), "CONSTRAINT \"\" CHECK ()");
}

}  // namespace sql_quote_test
