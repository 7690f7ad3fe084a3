// Reading a table's design back after db_apply_design changed it, on the session that ran the
// change (still locked by the command).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::ipc::db_cmd {

// The design of `table` in `schema` as the engine's catalogue reports it.
boost::asio::awaitable<Result<db::TableDesign>> reload_table_design(db::SqlConn& conn, db::Engine engine,
                                                                    std::optional<std::string> schema,
                                                                    std::string table);

}  // namespace quorv::ipc::db_cmd
