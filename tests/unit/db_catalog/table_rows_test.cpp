// The page query of a table: the table reference and effective schema per engine, the sort keys
// quoted, the paging tail, the filter taken as written but refused when it is not one condition of
// one read statement, and the reading of the count.
#include <gtest/gtest.h>

#include "db/catalog/commands.hpp"
#include "db/catalog/table_rows.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

// Fills a request for the first page of a table, which the tests then change and pass to
// build_table_rows_query. The result carries the page query, the limit and, when the offset is
// zero, a count query with the same table and filter. Further tests take the reply of that count
// through table_rows_total, and check the JSON of the request and reply and the schema chosen by
// the command helpers. Apart from the shared defaults, the cases are independent, and none of them
// needs a connection.
TableRowsArgs page_of(std::string table, std::uint64_t offset = 0, std::uint64_t limit = 50) {
    TableRowsArgs a;
    a.id = "c1";
    a.database = "shop";
    a.table = std::move(table);
    a.offset = offset;
    a.limit = limit;
    return a;
}

TEST(TableRowsQuery, PagingPerEngine) {
    struct Case {
        Engine engine;
        std::optional<std::string> schema;
        std::string page;
        std::string count;
    };
    // SQL Server allows OFFSET and FETCH just after an ORDER BY, so a query without sort keys gets
    // ORDER BY (SELECT NULL) as a filler. PostgreSQL without a schema leaves the table
    // unqualified.
    const Case cases[] = {
        {Engine::postgres, std::nullopt, R"(SELECT * FROM "t" LIMIT 50 OFFSET 0)",
         R"(SELECT COUNT(*) FROM "t")"},
        {Engine::postgres, "public", R"(SELECT * FROM "public"."t" LIMIT 50 OFFSET 0)",
         R"(SELECT COUNT(*) FROM "public"."t")"},
        {Engine::mssql, std::nullopt,
         "SELECT * FROM [t] ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY",
         "SELECT COUNT(*) FROM [t]"},
        // MySQL without a schema pages the table of the database; SQLite ignores the schema.
        {Engine::mysql, std::nullopt, "SELECT * FROM `shop`.`t` LIMIT 50 OFFSET 0",
         "SELECT COUNT(*) FROM `shop`.`t`"},
        {Engine::mariadb, "other", "SELECT * FROM `other`.`t` LIMIT 50 OFFSET 0",
         "SELECT COUNT(*) FROM `other`.`t`"},
        {Engine::sqlite, "main", R"(SELECT * FROM "t" LIMIT 50 OFFSET 0)", R"(SELECT COUNT(*) FROM "t")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto args = page_of("t");
        args.schema = c.schema;
        auto query = build_table_rows_query(c.engine, args);
        ASSERT_TRUE(query) << query.message();
        EXPECT_EQ(query->page, c.page);
        EXPECT_EQ(query->count, c.count);
        EXPECT_EQ(query->limit, 50u);
    }
}

TEST(TableRowsQuery, OrderFilterAndLaterPages) {
    auto args = page_of("o\"rders", 100, 25);
    // The flag means descending: true adds DESC, and false adds nothing because ascending is the
    // default.
    args.order = {{"qty", true}, {"na\"me", false}};
    args.filter = "  status = 'open'\n";
    auto query = build_table_rows_query(Engine::postgres, args);
    ASSERT_TRUE(query) << query.message();
    // White space around the filter is trimmed, and the parts follow in the order SQL demands:
    // filter, sort keys, then paging. Names have their quotes doubled while the filter text is
    // left alone.
    EXPECT_EQ(
        query->page,
        R"(SELECT * FROM "o""rders" WHERE status = 'open' ORDER BY "qty" DESC, "na""me" LIMIT 25 OFFSET 100)");
    EXPECT_FALSE(query->count);  // a later page is not counted

    // Back at offset zero the count query returns, as checked below.
    args.offset = 0;
    args.order = {{"a]b", false}};
    query = build_table_rows_query(Engine::mssql, args);
    ASSERT_TRUE(query) << query.message();
    // With a sort key present the filler ordering is gone. The closing bracket in a]b is doubled,
    // but the double quote in the table name needs no change inside brackets.
    EXPECT_EQ(
        query->page,
        "SELECT * FROM [o\"rders] WHERE status = 'open' ORDER BY [a]]b] OFFSET 0 ROWS FETCH NEXT 25 ROWS "
        "ONLY");
    // The count repeats the filter so that it matches the pages, and leaves out ordering and
    // paging.
    EXPECT_EQ(query->count, "SELECT COUNT(*) FROM [o\"rders] WHERE status = 'open'");

    args.order = {{"x`y", true}};
    query = build_table_rows_query(Engine::mysql, args);
    ASSERT_TRUE(query) << query.message();
    EXPECT_EQ(query->page,
              "SELECT * FROM `shop`.`o\"rders` WHERE status = 'open' ORDER BY `x``y` DESC LIMIT 25 OFFSET 0");

    // Only white space is no filter.
    args.filter = " \t ";
    args.order.clear();
    query = build_table_rows_query(Engine::sqlite, args);
    ASSERT_TRUE(query) << query.message();
    EXPECT_EQ(query->page, R"(SELECT * FROM "o""rders" LIMIT 25 OFFSET 0)");
}

TEST(TableRowsQuery, FilterRefusals) {
    struct Case {
        Engine engine;
        std::string filter;
        bool accepted;
    };
    // Words and marks are judged by where they stand. A semicolon or delete inside a string, or
    // update as a quoted name, is accepted, and FOR within substring is not taken for a lock. SQL
    // Server needs a closer look because it lets a new statement follow without a semicolon.
    // Comments that run to the end of the line and unclosed quotes are refused, while a closed
    // comment may stay.
    const Case cases[] = {
        {Engine::postgres, "status = 'open'", true},
        {Engine::postgres, "note = 'a; b' AND id IN (SELECT id FROM t2)", true},
        {Engine::postgres, "a = 1 /* closed */ AND b = 2", true},
        {Engine::mysql, "name LIKE '%x%'", true},
        {Engine::mssql, "status = N'open'", true},
        // A second statement, or the end of the statement.
        {Engine::postgres, "1=1; DELETE FROM t", false},
        {Engine::postgres, "1=1;", false},
        {Engine::mysql, "1=1; SELECT 1", false},
        {Engine::sqlite, "1=1; DROP TABLE t", false},
        // Not a read: locks and writes.
        {Engine::postgres, "1=1 FOR UPDATE", false},
        {Engine::mssql, "1=1 DELETE FROM t WHERE 1=1 SELECT * FROM t", false},
        {Engine::mssql, "1=1 EXEC sp_who", false},
        {Engine::postgres, "1=1 FOR SHARE", false},
        {Engine::mysql, "1=1 LOCK IN SHARE MODE", false},
        {Engine::postgres, "substring(name FOR 3) = 'abc'", true},
        {Engine::postgres, "note = 'delete; update' AND \"update\" = 1", true},
        // What would cut the ordering and paging off the page query.
        {Engine::postgres, "1=1 -- the rest", false},
        {Engine::mysql, "1=1 # the rest", false},
        {Engine::postgres, "1=1 /* unclosed", false},
        {Engine::postgres, "name = 'unclosed", false},
        {Engine::postgres, "\"unclosed = 1", false},
        {Engine::postgres, "x = $$unclosed", false},
        {Engine::mssql, "1=1 --", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        auto args = page_of("t");
        // A sort key is set so that the page query has both an ordering and a paging tail behind
        // the filter.
        args.order = {{"id", false}};
        args.filter = c.filter;
        auto query = build_table_rows_query(c.engine, args);
        EXPECT_EQ(query.ok(), c.accepted);
        if (!query.ok()) {
            // The refusals share one message, whatever the cause, so the text cannot be used to
            // tell them apart.
            EXPECT_EQ(query.message(), "The filter must be a condition, like  status = 'open'");
        }
    }
}

TEST(TableRowsQuery, Total) {
    struct Case {
        Cell cell;
        std::optional<std::int64_t> total;
    };
    // Stricter than row_i64, which reads 12.0 as 12: a count must be a whole decimal with at most
    // one sign. Text past the 64-bit range gives no total instead of a wrapped one.
    const Case cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"12.0", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.value_or("NULL"));
        QueryResult count;
        count.columns = {{"count", "int8"}};
        count.rows = {{c.cell}};
        EXPECT_EQ(table_rows_total(count), c.total);
    }
    // An empty result and a row without cells must both be handled before a cell is read.
    EXPECT_EQ(table_rows_total(QueryResult{}), std::nullopt);
    QueryResult no_cell;
    no_cell.rows = {Row{}};
    EXPECT_EQ(table_rows_total(no_cell), std::nullopt);
}

TEST(TableRowsRecords, JsonNames) {
    auto args = records::from_json<TableRowsArgs>(
        R"({"id":"c","database":"d","schema":null,"table":"t","offset":0,"limit":50,)"
        R"("order":[{"column":"a","desc":true}],"filter":null})");
    ASSERT_TRUE(args) << args.message();
    EXPECT_EQ(args->order, (std::vector<SortKey>{{"a", true}}));
    // The offset is unsigned, so -1 makes the whole request fail to parse instead of becoming a
    // huge number.
    EXPECT_FALSE(records::from_json<TableRowsArgs>(
        R"({"id":"c","database":"d","schema":null,"table":"t","offset":-1,"limit":50,"order":[],"filter":null})"));
    // A default reply shows which fields are always written: the absent row count and total appear
    // as null and are not left out.
    TableRowsReply reply;
    reply.result.statement = "SELECT 1";
    EXPECT_EQ(records::to_json(reply),
              R"({"result":{"statement":"SELECT 1","columns":[],"rows":[],"truncated":false,)"
              R"("rowsAffected":null,"elapsedMs":0},"total":null})");
}

TEST(CatalogCommandSchemas, ObjectsAndDefinitions) {
    ObjectsArgs objects{"c", "appdb", std::nullopt};
    // Without a schema the database name takes its place, and a given schema wins.
    EXPECT_EQ(objects_schema(objects), "appdb");
    objects.schema = "public";
    EXPECT_EQ(objects_schema(objects), "public");

    DefinitionArgs def{"c", "shop", std::nullopt, "v", "view"};
    // In MySQL and MariaDB a schema and a database are the same thing, so the database fills the
    // gap.
    EXPECT_EQ(definition_schema(Engine::mysql, def), "shop");
    EXPECT_EQ(definition_schema(Engine::mariadb, def), "shop");
    // For the other engines the gap is passed on, which lets definition apply its own default,
    // such as public or dbo.
    EXPECT_EQ(definition_schema(Engine::postgres, def), std::nullopt);
    EXPECT_EQ(definition_schema(Engine::mssql, def), std::nullopt);
    EXPECT_EQ(definition_schema(Engine::sqlite, def), std::nullopt);
    def.schema = "s";
    EXPECT_EQ(definition_schema(Engine::postgres, def), "s");
    EXPECT_EQ(definition_schema(Engine::mysql, def), "s");
}

}  // namespace
}  // namespace quorv::db
