// The JSON and SQL forms of an exported row.
#include <gtest/gtest.h>

#include "db/export/export.hpp"

namespace quorv::db {
namespace {

// Gives each column the type name "text", so the JSON cases differ only in names and values.
std::vector<ResultColumn> columns_of(std::initializer_list<const char*> names) {
    std::vector<ResultColumn> columns;
    for (const char* name : names) columns.push_back({name, "text"});
    return columns;
}

TEST(ExportRows, JsonObjectsAreOrderedByNameAndHoldOnlyStrings) {
    struct Case {
        std::vector<ResultColumn> columns;
        Row row;
        std::string object;
    };
    // When two columns share a name the later value wins, so first and second under x give only
    // second. A null cell becomes JSON null while an empty string stays "". A row shorter than its
    // columns drops the rest: one value for a, b and c gives only a. UTF-8 bytes pass through
    // unescaped.
    const Case cases[] = {
        {columns_of({"b", "a"}), {"2", "1"}, R"({"a":"1","b":"2"})"},
        {columns_of({"x", "x"}), {"first", "second"}, R"({"x":"second"})"},
        {columns_of({"n", "e"}), {std::nullopt, ""}, R"({"e":"","n":null})"},
        {columns_of({"q\"", "c"}),
         {"a\\b\"\n\t\r\b\f\x01\x1f", "\xC3\xA9"},
         "{\"c\":\"\xC3\xA9\",\"q\\\"\":\"a\\\\b\\\"\\n\\t\\r\\b\\f\\u0001\\u001f\"}"},
        {columns_of({"a", "b", "c"}), {"1"}, R"({"a":"1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_row_object(c.columns, c.row), c.object);
}

TEST(ExportRows, SqlInsertsQuoteByEngine) {
    std::vector<ResultColumn> columns = {{"id", "int4"}, {"na`me", "text"}};
    // The second value holds one quote and one backslash. Postgres doubles both under an E prefix,
    // while SQL Server doubles only the quote under an N prefix.
    const Row row = {"1", "it's \\"};
    EXPECT_EQ(sql_insert_line({.engine = Engine::postgres}, "\"export\"", columns, row),
              "INSERT INTO \"export\" (\"id\", \"na`me\") VALUES (1, E'it''s \\\\');\n");
    // The column's type name decides whether 1 stays bare, so it changes with the engine. The
    // vector is shared, so these steps depend on their order.
    columns[0].typeName = "int";
    EXPECT_EQ(sql_insert_line({.engine = Engine::mysql}, "`export`", columns, {"1", std::nullopt}),
              "INSERT INTO `export` (`id`, `na``me`) VALUES (1, NULL);\n");
    columns[0].typeName = "int4";
    EXPECT_EQ(sql_insert_line({.engine = Engine::mssql}, "[export]", columns, row),
              "INSERT INTO [export] ([id], [na`me]) VALUES (1, N'it''s \\');\n");
    // SQLite rows carry each value's storage class before it.
    EXPECT_EQ(sql_insert_line({.engine = Engine::sqlite}, "\"t\"", columns,
                              {"integer", "1", "blob", "0x00ff"}, true),
              "INSERT INTO \"t\" (\"id\", \"na`me\") VALUES (1, X'00ff');\n");
}

}  // namespace
}  // namespace quorv::db
