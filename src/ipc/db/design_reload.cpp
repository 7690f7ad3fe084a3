#include "ipc/db/design_reload.hpp"

#include "db/design_load/design_load.hpp"

namespace quorv::ipc::db_cmd {

boost::asio::awaitable<Result<db::TableDesign>> reload_table_design(db::SqlConn& conn, db::Engine engine,
                                                                    std::optional<std::string> schema,
                                                                    std::string table) {
    std::optional<std::string_view> in;
    if (schema) in = *schema;
    co_return co_await db::load_table_design(conn, engine, in, table);
}

}  // namespace quorv::ipc::db_cmd
