// Previewing and applying the row edits of a table grid (db_preview_edits, db_apply_edits): the
// statements are built before anything is opened; applying runs them in one transaction on the
// database's "__meta__" session.
#include <memory>
#include <string>
#include <utility>

#include "db/edit/apply_edits.hpp"
#include "db/registry/sessions.hpp"
#include "db/store/route_guard.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/frame.hpp"

namespace quorv::ipc::db_cmd {

namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

Task<std::vector<std::string>> db_preview_edits(state::AppState& state, EditsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const db::Engine engine = entry->conn.engine;
    const std::optional<std::string> schema = db::effective_schema(engine, args.schema, args.database);
    co_return db::row_edit_sql(engine, view_of(schema), args.table, args.edits);
}

Task<std::vector<db::QueryResult>> db_apply_edits(state::AppState& state, EditsArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    if (entry->conn.readOnly) co_return make_error(Errc::refused, std::string(kReadOnlyConnection));
    const db::Engine engine = entry->conn.engine;
    const std::optional<std::string> schema = db::effective_schema(engine, args.schema, args.database);
    // Refuses an edit that cannot be built before the server is contacted; the statements that run
    // are built again on the locked session, with its backslash rule.
    QUORV_CO_TRY(std::vector<std::string> checked,
                 db::row_edit_sql(engine, view_of(schema), args.table, args.edits));
    (void)checked;

    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, args.database, std::string(db::kMetaOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    co_return co_await db::apply_row_edits(**conn, engine, view_of(schema), args.table, args.edits);
}

}  // namespace quorv::ipc::db_cmd
