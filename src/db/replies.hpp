// The replies of the database commands that are whole documents: the execute reply (statements to
// confirm, or the results of a run and the statement that stopped it), the facts of a server and
// the route preview of a saved SSH session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/result.hpp"
#include "db/script_analysis.hpp"
#include "db/server_info.hpp"
#include "records/traits.hpp"
#include "sessions/untrusted_refs.hpp"

namespace quorv::db {

// The statement that stopped a script: its 0-based position in the statement list.
struct StatementError {
    std::uint64_t index = 0;
    std::string statement;
    std::string message;
    bool operator==(const StatementError&) const = default;
};
BOOST_DESCRIBE_STRUCT(StatementError, (), (index, statement, message))

namespace execute_reply {
// Nothing ran: these statements need the user's confirmation first, in script order.
struct Confirm {
    std::vector<AnalyzedStatement> statements;
};
BOOST_DESCRIBE_STRUCT(Confirm, (), (statements))
// The results of every statement that succeeded, in order, and the first one that failed.
struct Done {
    std::vector<QueryResult> results;
    std::optional<StatementError> error;
};
BOOST_DESCRIBE_STRUCT(Done, (), (results, error))
}  // namespace execute_reply

// Tagged by "status": {"status":"confirm","statements":[…]} or
// {"status":"done","results":[…],"error":…}.
struct ExecuteReply : records::variant_of<execute_reply::Confirm, execute_reply::Done> {
    using variant_of::variant_of;
};

// Where a connection through a saved SSH session goes, and the route context the editor sends back
// as `routeContext`.
struct RoutePreview {
    sessions::RouteSummary route;
    std::string context;
};
BOOST_DESCRIBE_STRUCT(RoutePreview, (), (route, context))

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::StatementError> {
    static constexpr std::string_view name = "StatementError";
};
template <>
struct record_traits<db::ExecuteReply> {
    static constexpr std::string_view name = "ExecuteReply";
    static constexpr std::string_view tag = "status";
    static constexpr std::string_view names[] = {"confirm", "done"};
    static constexpr std::string_view variant_names[] = {"Confirm", "Done"};
};
template <>
struct record_traits<db::RoutePreview> {
    static constexpr std::string_view name = "RoutePreview";
};

}  // namespace quorv::records
