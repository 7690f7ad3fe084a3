// The table-design commands: previewing the statements of a design (db_preview_design, answered at
// once) and carrying a design out on the "__meta__" session of a database (db_apply_design), which
// answers the table's design as loaded afterwards.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

struct PreviewDesignArgs {
    db::Engine engine = db::Engine::postgres;
    // The design as loaded; absent for a new table.
    std::optional<db::TableDesign> old;
    db::TableDesign new_;
};
BOOST_DESCRIBE_STRUCT(PreviewDesignArgs, (), (engine, old, new_))

struct ApplyDesignArgs {
    std::string id;
    std::string database;
    std::optional<db::TableDesign> old;
    db::TableDesign new_;
};
BOOST_DESCRIBE_STRUCT(ApplyDesignArgs, (), (id, database, old, new_))

// Loads the design of `table` in `schema` on the locked session after a change.
using DesignReload = std::function<boost::asio::awaitable<Result<db::TableDesign>>(
    db::SqlConn& conn, db::Engine engine, std::optional<std::string> schema, std::string table)>;

// The statements that create `new` (without `old`) or turn `old` into it, or the builder's
// sentence.
Result<db::EditPreview> db_preview_design(state::AppState& state, PreviewDesignArgs& args);

// Refuses a read-only connection, builds the statements (MySQL and MariaDB put the table in the
// database named when the design names no schema), runs them and answers the reloaded design.
boost::asio::awaitable<Result<db::TableDesign>> db_apply_design(state::AppState& state,
                                                                ApplyDesignArgs& args);

// db_apply_design with the reload given; the command passes the design loader.
boost::asio::awaitable<Result<db::TableDesign>> apply_design(state::AppState& state, ApplyDesignArgs& args,
                                                             DesignReload reload);

}  // namespace quorv::ipc::db_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::db_cmd::PreviewDesignArgs> {
    static constexpr std::string_view name = "DbPreviewDesignArgs";
    static constexpr rename keys[] = {{"new_", "new"}};
};
template <>
struct record_traits<ipc::db_cmd::ApplyDesignArgs> {
    static constexpr std::string_view name = "DbApplyDesignArgs";
    static constexpr rename keys[] = {{"new_", "new"}};
};
}  // namespace quorv::records
