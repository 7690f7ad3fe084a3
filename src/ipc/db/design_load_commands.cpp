// Loading a table's design for the table view and the designer (db_table_design): resolves the
// open connection, takes the "__meta__" session of the database named under its lock, and loads
// the design with the engine's reader and the command's schema rule.
#include <memory>
#include <string>
#include <utility>

#include "db/conn/limits.hpp"
#include "db/design_load/design_load.hpp"
#include "db/registry/sessions.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"

namespace quorv::ipc::db_cmd {

Task<db::TableDesign> db_table_design(state::AppState& state, db::TableDesignArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const db::Engine engine = entry->conn.engine;
    const std::optional<std::string> schema = db::design_schema(engine, args);
    co_return co_await db::within_call_limit([](std::shared_ptr<db::OpenDatabase> entry, std::string database,
                                                db::Engine engine, std::optional<std::string> schema,
                                                std::string table) -> Task<db::TableDesign> {
        QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                     co_await db::open_sql_connection(*entry, database, std::string(db::kMetaOwner)));
        auto conn = co_await session->conn.lock();
        if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
        db::BrokenRunGuard guard(*session, *conn);
        std::optional<std::string_view> in;
        if (schema) in = *schema;
        co_return co_await db::load_table_design(**conn, engine, in, table);
    }(entry, args.database, engine, schema, args.table));
}

}  // namespace quorv::ipc::db_cmd
