// SQLite has no server sessions: an empty list and a refused stop. Its completion reads the
// file's tables and views one after the other (the engine's own left out, a quote in a name
// kept), a failure on one of them fails the whole reply; the facts have no user.
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

#include "monitor.hpp"
#include "support/temp_home.hpp"

namespace db_monitor_test {
namespace {

class SqliteMonitor : public MonitorTest {
  protected:
    std::string empty_database(const std::string& name) {
        const std::filesystem::path path = home.data_dir() / name;
        std::ofstream(path).flush();
        return path.string();
    }
};

TEST_F(SqliteMonitor, NoServerSessionsAndStoppingIsRefused) {
    connect("f", sqlite_record("f", empty_database("sessions.db")));
    EXPECT_EQ(json::serialize(ok("db_sessions", R"({"id":"f"})")), "[]");
    EXPECT_EQ(rejected("db_kill", kill_args("f", "1", true)), "This database has no server sessions");
    EXPECT_EQ(rejected("db_kill", kill_args("f", "1", false)), "This database has no server sessions");
    EXPECT_EQ(rejected("db_sessions", R"({"id":"gone"})"), "Not connected");
    EXPECT_EQ(rejected("db_kill", kill_args("gone", "1", true)), "Not connected");
    ok("db_disconnect", R"({"id":"f"})");
}

TEST_F(SqliteMonitor, CompletionListsTablesAndViewsWithTheirColumns) {
    connect("f", sqlite_record("f", empty_database("completion.db")));
    execute("f", "main", "tab",
            "CREATE TABLE a (x INTEGER PRIMARY KEY AUTOINCREMENT, y TEXT); CREATE TABLE b (q, p); "
            "CREATE VIEW v AS SELECT y, x FROM a; CREATE TABLE \"it's\" (o)",
            true);
    // AUTOINCREMENT made the engine's own sqlite_sequence, which is left out; the arguments play
    // no part.
    const std::string all = R"({"a":["x","y"],"b":["q","p"],"it's":["o"],"v":["y","x"]})";
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("f", "main", std::nullopt))), all);
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("f", "main", "elsewhere"))), all);

    // A view over a table that is gone cannot be read: the whole call fails.
    execute("f", "main", "tab",
            "CREATE TABLE gone (z); CREATE VIEW broken AS SELECT z FROM gone; DROP TABLE gone", true);
    EXPECT_NE(rejected("db_completion", completion_args("f", "main", std::nullopt)).find("gone"),
              std::string::npos);
    ok("db_disconnect", R"({"id":"f"})");
}

TEST_F(SqliteMonitor, ServerInfoHasTheVersionAndNoUser) {
    connect("f", sqlite_record("f", empty_database("info.db")));
    const json::value info = ok("db_server_info", R"({"id":"f","database":"main"})");
    EXPECT_EQ(std::string(info.at("version").as_string()).rfind("SQLite 3.", 0), 0u) << info;
    EXPECT_EQ(info.at("currentDatabase"), json::value("main"));
    EXPECT_TRUE(info.at("currentUser").is_null());
    // A missing argument, or one of the wrong type, is refused before anything runs.
    EXPECT_FALSE(rejected("db_server_info", R"({"id":"f"})").empty());
    EXPECT_FALSE(rejected("db_completion", R"({"id":"f","database":7})").empty());
    EXPECT_FALSE(rejected("db_kill", R"({"id":"f","serverId":1})").empty());
    ok("db_disconnect", R"({"id":"f"})");
}

}  // namespace
}  // namespace db_monitor_test
