// Browsing the catalogue of an open SQL connection: its databases, the schemas of a database, the
// objects of a schema, one object's definition and the server's facts. Each operation runs its
// queries one after another on a session connection whose lock the caller holds, and keeps
// nothing. A failing query fails the operation with the runner's sentence, unchanged.
//
//   module db_catalog:  records.hpp (DbObject, ServerSession, ServerInfo, DetectResult),
//                       rows.hpp (introspection rows, readers, column_strings,
//                       server_session_rows), queries.hpp (the SQL texts), catalog.hpp,
//                       commands.hpp (the browsing commands' bodies), table_rows.hpp (a table's
//                       page)
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/catalog/records.hpp"
#include "db/catalog/rows.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// The first result set of `sql`, every row, as introspection rows.
boost::asio::awaitable<Result<std::vector<IntrospectionRow>>> introspect_query(SqlConn& conn,
                                                                               std::string_view sql);

// SQLite gives ["main"] and Redis [] without a query.
boost::asio::awaitable<Result<std::vector<std::string>>> list_databases(SqlConn& conn, Engine engine);
// PostgreSQL ("public" first) and SQL Server ("dbo" first); every other engine [] without a query.
boost::asio::awaitable<Result<std::vector<std::string>>> list_schemas(SqlConn& conn, Engine engine);
// Tables, views, materialized views and sequences, then routines (PostgreSQL, MySQL, MariaDB), each
// in name order; SQLite's objects are those of its main database whatever `schema` says.
boost::asio::awaitable<Result<std::vector<DbObject>>> list_objects(SqlConn& conn, Engine engine,
                                                                   std::string_view schema);
// `kind` is an ObjectKind name as the front end sends it. An object with no definition gives the
// empty text.
boost::asio::awaitable<Result<std::string>> object_definition(SqlConn& conn, Engine engine,
                                                              std::optional<std::string_view> schema,
                                                              std::string_view name, std::string_view kind);
boost::asio::awaitable<Result<ServerInfo>> server_info(SqlConn& conn, Engine engine);

// The row → record rules of list_objects and server_info, for one engine's rows.
std::vector<DbObject> objects_from_rows(Engine engine, std::size_t query_index,
                                        const std::vector<IntrospectionRow>& rows);
std::optional<ServerInfo> server_info_from_rows(const std::vector<IntrospectionRow>& rows);

}  // namespace quorv::db
