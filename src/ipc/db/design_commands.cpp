// Previewing and carrying out table designs. The preview touches no connection; applying runs the
// statements on the locked "__meta__" session of the database named, then reloads the table's
// design on that same session before letting it go.
#include "ipc/db/design_commands.hpp"

#include <memory>
#include <utility>

#include "db/design/alter_table.hpp"
#include "db/design/apply.hpp"
#include "db/registry/sessions.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/design_reload.hpp"
#include "ipc/db/frame.hpp"

namespace quorv::ipc::db_cmd {

Result<db::EditPreview> db_preview_design(state::AppState& state, PreviewDesignArgs& args) {
    QUORV_CHECK(databases_on(state));
    return db::preview_table_design(args.engine, args.old, args.new_);
}

boost::asio::awaitable<Result<db::TableDesign>> apply_design(state::AppState& state, ApplyDesignArgs& args,
                                                             DesignReload reload) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    if (entry->conn.readOnly) co_return make_error(Errc::refused, std::string(kReadOnlyConnection));
    const db::Engine engine = entry->conn.engine;
    if (db::is_mysql_family(engine) && !args.new_.schema) args.new_.schema = args.database;
    QUORV_CO_TRY(db::EditPreview preview, db::preview_table_design(engine, args.old, args.new_));

    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, args.database, std::string(db::kMetaOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    QUORV_CO_CHECK(co_await db::run_design_statements(**conn, engine, preview));
    co_return co_await reload(**conn, engine, args.new_.schema, args.new_.name);
}

boost::asio::awaitable<Result<db::TableDesign>> db_apply_design(state::AppState& state,
                                                                ApplyDesignArgs& args) {
    co_return co_await apply_design(state, args, &reload_table_design);
}

}  // namespace quorv::ipc::db_cmd
