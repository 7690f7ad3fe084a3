/*
 * Builds the JSON arguments of the monitor's commands as text and searches the list that
 * db_sessions answers. Each lookup fetches a new list, so two lookups in a row can see different
 * states of the server.
 */
#include "monitor.hpp"

#include <boost/json/object.hpp>

namespace db_monitor_test {

json::array MonitorTest::sessions(const std::string& id) {
    return ok("db_sessions", R"({"id":)" + quoted(id) + "}").as_array();
}

std::optional<json::object> MonitorTest::row_of(const std::string& id, const std::string& server_id) {
    for (const auto& row : sessions(id))
        if (row.at("id") == json::value(server_id)) return row.as_object();
    return std::nullopt;
}

std::optional<json::object> MonitorTest::row_running(const std::string& id, const std::string& query) {
    // The whole text must match, and the first matching row wins.
    for (const auto& row : sessions(id))
        if (row.at("query") == json::value(query)) return row.as_object();
    return std::nullopt;
}

std::string MonitorTest::kill_args(const std::string& id, const std::string& server_id, bool only_query) {
    // The server id goes in unquoted, which lets a test send -5 or 1.5 as a JSON number, while the
    // list gives ids as strings.
    return R"({"id":)" + quoted(id) + R"(,"serverId":)" + server_id + R"(,"onlyQuery":)" +
           (only_query ? "true" : "false") + "}";
}

std::string MonitorTest::completion_args(const std::string& id, const std::string& database,
                                         const std::optional<std::string>& schema) {
    return R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) +
           (schema ? R"(,"schema":)" + quoted(*schema) : std::string()) + "}";
}

}  // namespace db_monitor_test
