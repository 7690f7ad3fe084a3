// The database commands built so far: the saved connections (list, save, delete, test), the route
// preview of a saved SSH session and the analysis of a script. Every one refuses while the
// Databases switch is off; sentences of the steps below are answered unchanged. The other database
// names of the catalogue answer that they are not available yet.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "db/replies.hpp"
#include "db/script_analysis.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::db_commands";

struct ConnectionArgs {
    db::DbConnection connection;
    bool keepPassword = false;
};
BOOST_DESCRIBE_STRUCT(ConnectionArgs, (), (connection, keepPassword))

struct ConnectionIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(ConnectionIdArgs, (), (id))

struct RoutePreviewArgs {
    std::string sessionId;
};
BOOST_DESCRIBE_STRUCT(RoutePreviewArgs, (), (sessionId))

struct AnalyzeArgs {
    db::Engine engine = db::Engine::postgres;
    std::string script;
};
BOOST_DESCRIBE_STRUCT(AnalyzeArgs, (), (engine, script))

Task<std::vector<db::DbConnectionView>> db_list_connections(state::AppState& state);
Task<db::DbConnectionView> db_save_connection(state::AppState& state, ConnectionArgs& args);
Task<void> db_delete_connection(state::AppState& state, ConnectionIdArgs& args);
Task<db::RoutePreview> db_route_preview(state::AppState& state, RoutePreviewArgs& args);
Task<db::ServerInfo> db_test_connection(state::AppState& state, ConnectionArgs& args);
Result<std::vector<db::AnalyzedStatement>> db_analyze(state::AppState& state, AnalyzeArgs& args);

}  // namespace quorv::ipc::db_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::db_cmd::ConnectionArgs> {
    static constexpr std::string_view name = "DbConnectionArgs";
};
template <>
struct record_traits<ipc::db_cmd::ConnectionIdArgs> {
    static constexpr std::string_view name = "DbConnectionIdArgs";
};
template <>
struct record_traits<ipc::db_cmd::RoutePreviewArgs> {
    static constexpr std::string_view name = "DbRoutePreviewArgs";
};
template <>
struct record_traits<ipc::db_cmd::AnalyzeArgs> {
    static constexpr std::string_view name = "DbAnalyzeArgs";
};
}  // namespace quorv::records
