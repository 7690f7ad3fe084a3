/*
 * Reads a database's catalogue and turns the rows into objects, names, definitions and server
 * details. Each coroutine asks catalog_sql for the engine's statement, runs it on the connection
 * and hands the rows to plain functions that do no I/O. Rows become objects through a table of
 * readers indexed by engine, so the position of a query in the engine's list must agree with what
 * its reader expects. The first failing query ends the call with its error, and objects already
 * gathered are dropped.
 */
#include "db/catalog/catalog.hpp"

#include <array>
#include <limits>
#include <utility>

#include "db/catalog/queries.hpp"
#include "db/conn/runner.hpp"
#include "db/engine_record.hpp"
#include "text/lower_case.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;

// Passed to fetch_rows as the row limit, so that a long catalogue listing is not cut short.
constexpr std::uint64_t kEveryRow = std::numeric_limits<std::uint64_t>::max();

// Text of nothing but white space gives an empty view; without the early return, `first` would be
// npos and substr would throw. The result points into the argument, which must outlive it.
std::string_view trim_white(std::string_view s) {
    constexpr std::string_view kWhite = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kWhite) - first + 1);
}

// Starts as a table and changes kind only for the three letters below, so any other letter, or a
// missing kind, stays a table. The row count is read last because it depends on the final kind.
DbObject postgres_relation(const IntrospectionRow& row) {
    DbObject o{row_text_or_empty(row, "name"), ObjectKind::table, std::nullopt, row_text(row, "comment")};
    const std::string kind = row_text_or_empty(row, "kind");
    if (kind == "v")
        o.kind = ObjectKind::view;
    else if (kind == "m")
        o.kind = ObjectKind::materializedView;
    else if (kind == "S")
        o.kind = ObjectKind::sequence;
    if (o.kind == ObjectKind::table) {
        // A negative estimate (never analysed) is no count.
        if (auto rows = row_i64(row, "rows"); rows && *rows >= 0) o.rows = rows;
    }
    return o;
}

// An empty comment is treated as no comment. The search for "VIEW" inside the kind matches "SYSTEM
// VIEW" as well as "VIEW"; neither gets a row count.
DbObject mysql_table(const IntrospectionRow& row) {
    DbObject o{row_text_or_empty(row, "name"), ObjectKind::table, std::nullopt, row_text(row, "comment")};
    if (o.comment && o.comment->empty()) o.comment.reset();
    if (row_text_or_empty(row, "kind").find("VIEW") != std::string::npos)
        o.kind = ObjectKind::view;
    else
        o.rows = row_i64(row, "rows");
    return o;
}

// SQL Server keeps object type codes in a two-character column, so a view arrives as "V " and has
// to be trimmed before it is compared. The trimmed view refers to `code`, which is why that string
// is a named local. Codes not listed here stay tables.
DbObject mssql_object(const IntrospectionRow& row) {
    DbObject o{row_text_or_empty(row, "name"), ObjectKind::table, std::nullopt, row_text(row, "comment")};
    const std::string code = row_text_or_empty(row, "kind");
    const std::string_view type = trim_white(code);
    if (type == "V")
        o.kind = ObjectKind::view;
    else if (type == "P")
        o.kind = ObjectKind::procedure;
    else if (type == "FN" || type == "IF" || type == "TF")
        o.kind = ObjectKind::function;
    else if (type == "SO")
        o.kind = ObjectKind::sequence;
    if (o.kind == ObjectKind::table) o.rows = row_i64(row, "rows");
    return o;
}

DbObject routine(const IntrospectionRow& row, bool procedure) {
    return {row_text_or_empty(row, "name"), procedure ? ObjectKind::procedure : ObjectKind::function,
            std::nullopt, std::nullopt};
}

// The objects of each engine's object queries (EngineRecord::objects_sql), one row each.
using ObjectReader = std::optional<DbObject> (*)(const IntrospectionRow& row, std::size_t query_index);

// The first query lists relations and any later one lists routines, where kind "p" marks a
// procedure and anything else counts as a function.
std::optional<DbObject> postgres_object(const IntrospectionRow& row, std::size_t query_index) {
    return query_index == 0 ? postgres_relation(row) : routine(row, row_text_or_empty(row, "kind") == "p");
}

// Same split as for PostgreSQL, but routines are told apart by the word "PROCEDURE". Two entries
// of the reader table share this function.
std::optional<DbObject> mysql_object(const IntrospectionRow& row, std::size_t query_index) {
    return query_index == 0 ? mysql_table(row) : routine(row, row_text_or_empty(row, "kind") == "PROCEDURE");
}

std::optional<DbObject> sqlite_object(const IntrospectionRow& row, std::size_t) {
    return DbObject{row_text_or_empty(row, "name"),
                    row_text_or_empty(row, "kind") == "view" ? ObjectKind::view : ObjectKind::table,
                    std::nullopt, std::nullopt};
}

std::optional<DbObject> mssql_row_object(const IntrospectionRow& row, std::size_t) {
    return mssql_object(row);
}

// Fills the slot of an engine without catalogue objects, so that callers can call the reader
// without testing for a null pointer.
std::optional<DbObject> no_object(const IntrospectionRow&, std::size_t) {
    return std::nullopt;
}

// One line per engine, in the order of the enumeration.
constexpr auto kObjectReaders = std::to_array<ObjectReader>({
    postgres_object,
    mysql_object,
    mysql_object,
    sqlite_object,
    mssql_row_object,
    no_object,
});
// Catches an engine added without a reader. Only the count is checked: two swapped lines would
// still compile and read one engine's rows with the other's reader.
static_assert(kObjectReaders.size() == engine_count, "every engine has its object reader");

ObjectReader object_reader(Engine engine) {
    return kObjectReaders[engine_index(engine)];
}

// A line ends at a line feed; a carriage return before it is dropped.
std::string first_line(std::string text) {
    // Cuts "a\r\nb" to "a". Text without a line feed is returned unchanged, including a trailing
    // carriage return.
    if (auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
        if (text.ends_with('\r')) text.pop_back();
    }
    return text;
}

// SHOW CREATE ...: the first column whose lower-cased name begins with "create ", else the second.
std::string show_create_text(const QueryResult& result) {
    // Column 1 is the fallback when no name matches. The name search is needed because the
    // position varies: MySQL puts "Create Table" second, but "Create Procedure" third, after the
    // SQL mode.
    std::size_t column = 1;
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        if (text::lower_case(result.columns[i].name).starts_with("create ")) {
            column = i;
            break;
        }
    }
    // The bounds check also covers the fallback when the result has a single column. No row, a
    // missing column and a NULL value all give an empty string.
    if (result.rows.empty() || column >= result.rows.front().size()) return {};
    return result.rows.front()[column].value_or(std::string());
}

}  // namespace

// `query_index` is the position of the query that gave these rows, since the same column can mean
// different things from one query to the next. Rows for which the reader returns nothing are
// skipped, so the result can be shorter than the input.
std::vector<DbObject> objects_from_rows(Engine engine, std::size_t query_index,
                                        const std::vector<IntrospectionRow>& rows) {
    const ObjectReader read = object_reader(engine);
    std::vector<DbObject> objects;
    objects.reserve(rows.size());
    for (const auto& row : rows)
        if (std::optional<DbObject> object = read(row, query_index)) objects.push_back(std::move(*object));
    return objects;
}

// Only the first row counts. Missing version text becomes an empty string, while the database and
// user stay optional, so a NULL there remains distinguishable from an empty name.
std::optional<ServerInfo> server_info_from_rows(const std::vector<IntrospectionRow>& rows) {
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    return ServerInfo{first_line(row_text_or_empty(row, "v")), row_text(row, "db"), row_text(row, "u")};
}

asio::awaitable<Result<std::vector<IntrospectionRow>>> introspect_query(SqlConn& conn, std::string_view sql) {
    auto result = co_await fetch_rows(conn, sql, kEveryRow);
    if (!result) co_return result.error();
    co_return introspection_rows(*result);
}

asio::awaitable<Result<std::vector<std::string>>> list_databases(SqlConn& conn, Engine engine) {
    // Answered without a query: "main" is the name SQLite gives to the database a connection was
    // opened on.
    if (engine == Engine::sqlite) co_return std::vector<std::string>{"main"};
    auto sql = catalog_sql::databases(engine);
    // An engine without such a statement yields an empty list, not an error; list_schemas does the
    // same.
    if (!sql) co_return std::vector<std::string>{};
    auto rows = co_await introspect_query(conn, *sql);
    if (!rows) co_return rows.error();
    co_return column_strings(*rows);
}

asio::awaitable<Result<std::vector<std::string>>> list_schemas(SqlConn& conn, Engine engine) {
    auto sql = catalog_sql::schemas(engine);
    if (!sql) co_return std::vector<std::string>{};
    auto rows = co_await introspect_query(conn, *sql);
    if (!rows) co_return rows.error();
    co_return column_strings(*rows);
}

asio::awaitable<Result<std::vector<DbObject>>> list_objects(SqlConn& conn, Engine engine,
                                                            std::string_view schema) {
    std::vector<DbObject> objects;
    const auto queries = catalog_sql::objects(engine, schema);
    // The queries run one after another on the one connection, and the index goes along with the
    // rows so that the reader knows which query they came from.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto rows = co_await introspect_query(conn, queries[i]);
        if (!rows) co_return rows.error();
        for (auto& o : objects_from_rows(engine, i, *rows)) objects.push_back(std::move(o));
    }
    co_return objects;
}

asio::awaitable<Result<std::string>> object_definition(SqlConn& conn, Engine engine,
                                                       std::optional<std::string_view> schema,
                                                       std::string_view name, std::string_view kind) {
    auto sql = catalog_sql::definition(engine, schema, name, kind);
    if (!sql) co_return make_error(Errc::invalid_argument, "Redis has no definitions");
    // SHOW CREATE names its columns after the kind of object, so the raw result with its column
    // names is needed here, and a single row is enough. The other engines return the text in a
    // column called "def".
    if (is_mysql_family(engine)) {
        auto result = co_await fetch_rows(conn, *sql, 1);
        if (!result) co_return result.error();
        co_return show_create_text(*result);
    }
    auto rows = co_await introspect_query(conn, *sql);
    if (!rows) co_return rows.error();
    // An object that was not found gives an empty definition rather than an error, as does a NULL
    // one below.
    if (rows->empty()) co_return std::string();
    co_return row_text_or_empty(rows->front(), "def");
}

asio::awaitable<Result<ServerInfo>> server_info(SqlConn& conn, Engine engine) {
    auto sql = catalog_sql::server_info(engine);
    if (!sql) co_return make_error(Errc::invalid_argument, "Not a SQL connection");
    auto rows = co_await introspect_query(conn, *sql);
    if (!rows) co_return rows.error();
    auto info = server_info_from_rows(*rows);
    // A query that succeeds without returning a row counts as a database error here, unlike the
    // empty results accepted by the listing functions.
    if (!info) co_return make_error(Errc::database, "The server did not answer");
    co_return std::move(*info);
}

}  // namespace quorv::db
