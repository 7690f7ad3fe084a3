// What the monitor cases share beyond the registry tests' fixture: the monitor's commands and the
// rows of its session list.
#pragma once

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "fixture.hpp"

namespace db_monitor_test {

using namespace db_registry_test;

class MonitorTest : public DbRegistryTest {
  protected:
    // db_sessions of the open connection `id`: the array of sessions.
    json::array sessions(const std::string& id);
    // The row whose "id" is `server_id`; nothing when the list has none.
    std::optional<json::object> row_of(const std::string& id, const std::string& server_id);
    // The row whose "query" is `query`; nothing when the list has none.
    std::optional<json::object> row_running(const std::string& id, const std::string& query);
    static std::string kill_args(const std::string& id, const std::string& server_id, bool only_query);
    static std::string completion_args(const std::string& id, const std::string& database,
                                       const std::optional<std::string>& schema);
};

}  // namespace db_monitor_test
