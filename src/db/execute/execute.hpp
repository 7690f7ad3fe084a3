// Running a script on a session of an open database, and stopping the statement that runs on one.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

inline constexpr std::string_view kNoSql = "There is no SQL to run";
inline constexpr std::string_view kNothingToStop = "Nothing to stop";
// A statement that a stop the server took did not end within kStopGrace.
inline constexpr std::string_view kStopIgnored =
    "The server did not stop the statement; its connection was closed.";
inline constexpr std::string_view kCannotStop = "This database cannot stop a running statement";
// Rows kept per result set when the caller names no number.
inline constexpr std::uint64_t kDefaultMaxRows = 1000;

// A script to run on the session of `owner` on `database`.
struct ScriptRun {
    std::string database;
    std::string owner;
    std::string script;
    // Whether the user confirmed the statements that need it.
    bool confirmed = false;
    // Rows kept per result set (kDefaultMaxRows when absent, at most kMaxExecuteRows).
    std::optional<std::uint64_t> max_rows;
    // Minutes each statement may run before it is stopped on the server (kDefaultStatementLimit
    // when absent, 0 for no limit, at most kMaxStatementLimit).
    std::optional<std::uint64_t> time_limit_minutes;
};

// The JSON text of the run's ExecuteReply: the statements that need confirmation first, when
// there are any and they were not confirmed; else the results of the statements run one after
// another up to the first that fails, whose error ends the reply. "There is no SQL to run" for
// a script without a statement; the statement policy's refusals and the session's opening
// failures as they are.
boost::asio::awaitable<Result<std::string>> execute_script(OpenDatabase& entry, ScriptRun run);

// Stops the statement running on the session of `owner` on `database`, through a control session
// of its own: "Nothing to stop" without a session, "This database cannot stop a running
// statement" for an engine that has no such statement. A session the stop ends on the server is
// forgotten, so its owner's next call opens a new one.
boost::asio::awaitable<Status> cancel_statement(OpenDatabase& entry, std::string_view database,
                                                std::string_view owner);

}  // namespace quorv::db
