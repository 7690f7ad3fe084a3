// Browsing the catalogue of an open connection (db_databases, db_schemas, db_objects,
// db_definition) and paging a table (db_table_rows): each resolves the connection, takes the
// "__meta__" session of the database concerned under its lock, and runs the catalogue's operation
// with the connection's engine.
#include <memory>
#include <string>
#include <utility>

#include "db/catalog/catalog.hpp"
#include "db/conn/limits.hpp"
#include "db/registry/sessions.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"

namespace quorv::ipc::db_cmd {

namespace {

template <class T, class Operation>
Task<T> on_meta_session_unbounded(std::shared_ptr<db::OpenDatabase> entry, std::string database,
                                  Operation operation) {
    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, std::move(database), std::string(db::kMetaOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    co_return co_await operation(**conn, entry->conn.engine);
}

// Runs `operation(connection, engine)` on the locked "__meta__" session of `database`, within the
// total of a call Quorv makes for itself.
template <class T, class Operation>
Task<T> on_meta_session(std::shared_ptr<db::OpenDatabase> entry, std::string database, Operation operation) {
    co_return co_await db::within_call_limit(
        on_meta_session_unbounded<T>(std::move(entry), std::move(database), std::move(operation)));
}

}  // namespace

Task<std::vector<std::string>> db_databases(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    std::string database = db::default_database(entry->conn);
    co_return co_await on_meta_session<std::vector<std::string>>(
        std::move(entry), std::move(database),
        [](db::SqlConn& conn, db::Engine engine) { return db::list_databases(conn, engine); });
}

Task<std::vector<std::string>> db_schemas(state::AppState& state, db::SchemasArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await on_meta_session<std::vector<std::string>>(
        std::move(entry), args.database,
        [&args](db::SqlConn& conn, db::Engine engine) { return db::catalog_schemas(conn, engine, args); });
}

Task<std::vector<db::DbObject>> db_objects(state::AppState& state, db::ObjectsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await on_meta_session<std::vector<db::DbObject>>(
        std::move(entry), args.database,
        [&args](db::SqlConn& conn, db::Engine engine) { return db::catalog_objects(conn, engine, args); });
}

Task<std::string> db_definition(state::AppState& state, db::DefinitionArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await on_meta_session<std::string>(
        std::move(entry), args.database,
        [&args](db::SqlConn& conn, db::Engine engine) { return db::catalog_definition(conn, engine, args); });
}

// The page query is built (and a filter refused) before any session is opened.
Task<db::TableRowsReply> db_table_rows(state::AppState& state, db::TableRowsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    QUORV_CO_TRY(db::TableRowsQuery query, db::build_table_rows_query(entry->conn.engine, args));
    co_return co_await on_meta_session<db::TableRowsReply>(
        std::move(entry), args.database,
        [&query](db::SqlConn& conn, db::Engine) { return db::run_table_rows(conn, query); });
}

}  // namespace quorv::ipc::db_cmd
