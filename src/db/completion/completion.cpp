/*
 * Gathers table and column names by one of two routes, chosen by engine. The SQLite route lists
 * the tables and then queries each one's columns in turn; the other engines answer with one
 * ordered query, folded into the map row by row. Both go through introspect_query on the caller's
 * connection and return at the first error, dropping what was gathered.
 */
#include "db/completion/completion.hpp"

#include "db/catalog/catalog.hpp"
#include "db/catalog/rows.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace completion_sql {

std::string sqlite_tables() {
    // One backslash before the underscore: the literal prefix sqlite_.
    return R"(SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\_%' ESCAPE '\')";
}

std::string sqlite_columns(std::string_view table) {
    return "SELECT name FROM pragma_table_info(" + quote_sql_literal(Engine::sqlite, table) + ")";
}

// The aliases t and c are the keys completion_map reads each row by, so the two must change
// together.
std::string schema_columns(Engine engine, std::string_view schema) {
    return "SELECT TABLE_NAME AS t, COLUMN_NAME AS c FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = " +
           quote_sql_literal(engine, schema) + " ORDER BY TABLE_NAME, ORDINAL_POSITION";
}

}  // namespace completion_sql

std::string completion_schema(std::string_view database, std::optional<std::string_view> schema) {
    // An absent schema falls back to the database; a present but empty one is used as it is.
    return std::string(schema ? *schema : database);
}

namespace {

asio::awaitable<Result<CompletionMap>> sqlite_map(SqlConn& conn) {
    auto tables = co_await introspect_query(conn, completion_sql::sqlite_tables());
    if (!tables) co_return tables.error();
    CompletionMap map;
    for (const auto& row : *tables) {
        const std::string table = row_text_or_empty(row, "name");
        auto columns = co_await introspect_query(conn, completion_sql::sqlite_columns(table));
        if (!columns) co_return columns.error();
        map.insert_or_assign(table, column_strings(*columns));
    }
    co_return map;
}

}  // namespace

asio::awaitable<Result<CompletionMap>> completion_map(SqlConn& conn, Engine engine, std::string_view database,
                                                      std::optional<std::string_view> schema) {
    if (engine == Engine::sqlite) co_return co_await sqlite_map(conn);
    const std::string looked_up = completion_schema(database, schema);
    auto rows = co_await introspect_query(conn, completion_sql::schema_columns(engine, looked_up));
    if (!rows) co_return rows.error();
    CompletionMap map;
    // The first row of a table creates its list and later rows append, so the query's order is
    // kept: (users, id) then (users, name) gives users → [id, name].
    for (const auto& row : *rows) map[row_text_or_empty(row, "t")].push_back(row_text_or_empty(row, "c"));
    co_return map;
}

}  // namespace quorv::db
