// One page of a table for the table view: the paged SELECT built from the table's name, the
// user's filter condition, the sort keys and the page position; the check that the finished query
// is still one read statement; and, for the first page, the count of the matching rows. The
// command layer decodes the arguments, builds the query (a refusal runs nothing), opens and locks
// the "__meta__" session, and runs it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"
#include "db/result.hpp"
#include "db/sort_key.hpp"
#include "records/traits.hpp"

namespace quorv::db {

// The refusal of a filter that is not one condition of the page's read statement.
inline constexpr std::string_view kFilterNotACondition =
    "The filter must be a condition, like  status = 'open'";

struct TableRowsArgs {
    std::string id;  // the open connection (its saved connection's id)
    std::string database;
    std::optional<std::string> schema;
    std::string table;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::vector<SortKey> order;
    std::optional<std::string> filter;  // a WHERE condition as the user typed it
};
BOOST_DESCRIBE_STRUCT(TableRowsArgs, (), (id, database, schema, table, offset, limit, order, filter))

struct TableRowsReply {
    QueryResult result;
    std::optional<std::int64_t> total;  // the matching rows, counted for the first page only
};
BOOST_DESCRIBE_STRUCT(TableRowsReply, (), (result, total))

// The statements of one page, checked and ready to run.
struct TableRowsQuery {
    std::string page;
    std::optional<std::string> count;  // only when the page starts at offset 0
    std::uint64_t limit = 0;
};

// MySQL and MariaDB: the schema, else the database; SQLite: none; the others: the schema as given.
std::optional<std::string> table_rows_schema(Engine engine, const TableRowsArgs& args);

// The page query (and the count query of the first page). Refused with kFilterNotACondition when
// the page query is not exactly one statement of the read class, when the filter swallows what
// follows it in the page query (a line comment, an unclosed comment, string or quoted name), or
// when it holds a word that does more than filter (a write or another statement, which SQL Server
// takes without a semicolon; a row lock).
Result<TableRowsQuery> build_table_rows_query(Engine engine, const TableRowsArgs& args);

// The count cell as a signed 64-bit decimal (an optional sign, then digits only); nothing for no
// row, no cell, NULL or any other text.
std::optional<std::int64_t> table_rows_total(const QueryResult& count);

// Runs the page (at most `limit` rows kept) and then the count on a session whose lock the caller
// holds. A failing page fails the call with the runner's sentence; a failing count gives total
// null.
boost::asio::awaitable<Result<TableRowsReply>> run_table_rows(SqlConn& conn, const TableRowsQuery& query);

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::TableRowsArgs> {
    static constexpr std::string_view name = "DbTableRowsArgs";
};
template <>
struct record_traits<db::TableRowsReply> {
    static constexpr std::string_view name = "TableRowsReply";
};
}  // namespace quorv::records
