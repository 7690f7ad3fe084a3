// The literal each engine is given for one value of a result: numbers bare only where their
// column is numeric and their text a number literal, strings escaped by the engine's rules,
// binary data in the engine's hexadecimal form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/sql_value_literal.hpp"

namespace sql_value_literal_test {

using namespace quorv::db;
using namespace std::string_literals;

// Runs a table of engine rules, column type and optional text through sql_value_literal and
// compares the complete literal. The second test gives strings to plain_number_literal, which
// judges the text alone, without a type or an engine. Both are called directly, so no database is
// opened and the cases share no state.
TEST(SqlValueLiteral, EachEngineGetsItsOwnForm) {
    const LiteralRules pg{.engine = Engine::postgres};
    const LiteralRules my{.engine = Engine::mariadb};
    // Under this flag a backslash stands for itself and stays single, while the apostrophe is
    // still doubled. A carriage return or zero byte switches the value to hexadecimal: a, CR, LF
    // gives _utf8mb4 X'610d0a'.
    const LiteralRules my_plain{.engine = Engine::mysql, .no_backslash_escapes = true};
    const LiteralRules lite{.engine = Engine::sqlite};
    const LiteralRules ms{.engine = Engine::mssql};
    struct Case {
        LiteralRules rules;
        // The same text differs by type: 12 is bare for int4 but quoted for text, and SQLite's
        // real turns 3 into 3.0.
        std::string type;
        // No value gives the bare word NULL, even with an empty type name, while an empty text is
        // still a value: an empty blob gives X''.
        std::optional<std::string> value;
        std::string literal;
    } cases[] = {
        {pg, "int4", std::nullopt, "NULL"},
        {pg, "int4", "-12", "-12"},
        {pg, "int8", "9223372036854775807", "9223372036854775807"},
        {pg, "numeric", "123456789012345678901234567890.000000000001",
         "123456789012345678901234567890.000000000001"},
        {pg, "numeric", "NaN", "'NaN'"},
        {pg, "float8", "1e+300", "1e+300"},
        {pg, "float8", "-Infinity", "'-Infinity'"},
        {pg, "float8", "-0", "'-0'"},
        {pg, "text", "12", "'12'"},
        {pg, "int4", "1 OR 1=1", "'1 OR 1=1'"},
        {pg, "text", "it's", "'it''s'"},
        {pg, "text", "two\nlines", "'two\nlines'"},
        {pg, "text", "back\\slash'", "E'back\\\\slash'''"},
        {pg, "text", "caf\xe9\n", "E'caf\\xe9\\x0a'"},
        {pg, "bytea", "\\x00ff", "E'\\\\x00ff'"},
        {my, "int unsigned", "4294967295", "4294967295"},
        {my, "decimal", "-0.50", "-0.50"},
        {my, "double", "1e300", "1e300"},
        {my, "double", "-0", "'-0'"},
        {my, "varchar", "12", "'12'"},
        {my, "varchar", "a\\b'\n\r"s + '\0' + "\x1a", "'a\\\\b''\\n\\r\\0\\Z'"},
        {my_plain, "varchar", "a\\b'\n", "'a\\b''\n'"},
        {my_plain, "varchar", "a\r\n", "_utf8mb4 X'610d0a'"},
        {my_plain, "varchar", "a"s + '\0', "_utf8mb4 X'6100'"},
        {my, "varbinary", "\xff'\\", "X'ff275c'"},
        {my, "blob", "", "X''"},
        {my, "text", "\xff", "X'ff'"},
        {lite, "integer", "-9223372036854775808", "-9223372036854775808"},
        {lite, "real", "3", "3.0"},
        {lite, "text", "12", "'12'"},
        {lite, "blob", "0x00ff", "X'00ff'"},
        {lite, "text", "a"s + '\0' + "b", "CAST(X'610062' AS TEXT)"},
        {lite, "", std::nullopt, "NULL"},
        {ms, "int4", "7", "7"},
        {ms, "decimaln", "1.50", "1.50"},
        {ms, "float8", "1.5", "N'1.5'"},
        {ms, "bigvarbin", "0x00ff", "0x00ff"},
        {ms, "nvarchar", "it's", "N'it''s'"},
    };
    for (const Case& c : cases) {
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(sql_value_literal(c.rules, c.type, value), c.literal)
            << static_cast<int>(c.rules.engine) << " " << c.type << " " << c.value.value_or("NULL");
    }
}

TEST(SqlValueLiteral, OnlyPlainNumbersAreNumberLiterals) {
    for (const char* yes : {"0", "-1", "1.5", "10e5", "1E-7", "-2.5e+300", "007"})
        EXPECT_TRUE(plain_number_literal(yes)) << yes;
    // The whole text must match: digits are needed on both sides of a point and after the exponent
    // letter, and a trailing space or semicolon refuses it. The last entry is a full-width digit,
    // which does not count as a digit here.
    for (const char* no : {"", "-", ".5", "5.", "1e", "e5", "1.2.3", "0x10", "1_000", " 1", "1 ", "+1", "--1",
                           "1e5e5", "Infinity", "NaN", "1;", "１"})
        EXPECT_FALSE(plain_number_literal(no)) << no;
}

}  // namespace sql_value_literal_test
