// The monitor on MariaDB: own sessions marked, another client's running SLEEP stopped with KILL
// QUERY, sessions ended with KILL; the completion of a database's tables (its schema) and the
// server's facts.
#include <boost/json/serialize.hpp>

#include "monitor.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_monitor_test {
namespace {

// Connection "m" is the one that watches and "other" plays a second client. Both live in this
// process, yet a session counts as own per connection id, so the sessions of "other" are foreign
// to "m".
class MariadbMonitor : public MonitorTest {
  protected:
    // An empty reason means the peer can be used and the test goes on.
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    void open(const std::string& id) { connect(id, mariadb_record(id, R"(,"database":"qt")")); }
    // The statement runs in the session that `owner` holds on qt, so the answer is that session's
    // id as the server lists it. Asking again with the same owner tells whether the session was
    // kept or replaced.
    std::string connection_id(const std::string& id, const std::string& owner) {
        return first_cell(execute(id, "qt", owner, "SELECT CONNECTION_ID()"));
    }
};

TEST_F(MariadbMonitor, OwnSessionsAreMarkedAndOthersAreNot) {
    open("m");
    open("other");
    const std::string tab = connection_id("m", "tab");
    const std::string foreign = connection_id("other", "tab");
    auto own = row_of("m", tab);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->at("isSelf"), json::value(true));
    EXPECT_EQ(own->at("user"), json::value("u"));
    EXPECT_EQ(own->at("database"), json::value("qt"));
    // An idle session has no STATE: its COMMAND is shown.
    EXPECT_EQ(own->at("state"), json::value("Sleep"));
    EXPECT_TRUE(own->at("query").is_null());
    EXPECT_TRUE(own->at("seconds").is_int64());
    auto theirs = row_of("m", foreign);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->at("isSelf"), json::value(false));
    ok("db_disconnect", R"({"id":"other"})");
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(MariadbMonitor, AnotherSessionsSleepIsKilledAndSessionsAreEnded) {
    open("m");
    open("other");
    const std::string sleeper = connection_id("other", "tab");
    // SLEEP blocks its caller, so it runs behind a future and leaves this thread free to poll and
    // to kill.
    auto running = execute_later("other", "qt", "tab", "SELECT SLEEP(300)");
    // The kill has to wait until the list shows the statement; sent earlier, it would find nothing
    // to stop.
    ASSERT_TRUE(eventually([&] { return row_running("m", "SELECT SLEEP(300)").has_value(); }));
    EXPECT_EQ(row_running("m", "SELECT SLEEP(300)")->at("id"), json::value(sleeper));
    EXPECT_TRUE(ok("db_kill", kill_args("m", sleeper, true)).is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    // A killed SLEEP answers 1, or the server reports the interruption.
    if (done.at("error").is_null())
        EXPECT_EQ(first_cell(done), "1") << answer.json;
    else
        EXPECT_NE(answer.json.find("interrupted"), std::string::npos) << answer.json;
    // The same id as before the kill: only the statement ended and the owner still has its
    // session.
    EXPECT_EQ(connection_id("other", "tab"), sleeper);

    // With onlyQuery false the session itself goes. The server removes it in its own time, so the
    // list is polled instead of read once.
    EXPECT_TRUE(ok("db_kill", kill_args("m", sleeper, false)).is_null());
    EXPECT_TRUE(eventually([&] { return !row_of("m", sleeper); }));

    const std::string tab = connection_id("m", "tab");
    EXPECT_TRUE(ok("db_kill", kill_args("m", tab, false)).is_null());
    EXPECT_NE(connection_id("m", "tab"), tab);

    // The server's own refusal is the answer.
    EXPECT_FALSE(rejected("db_kill", kill_args("m", "-5", true)).empty());
    ok("db_disconnect", R"({"id":"other"})");
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(MariadbMonitor, CompletionListsTheDatabasesTablesWithTheirColumnsInOrder) {
    // The DROP statements let the setup run on a server that already has these databases. The
    // column `it's` carries a quote into the reply.
    Peers::mariadb().admin(
        "DROP DATABASE IF EXISTS shopdb; DROP DATABASE IF EXISTS emptydb; "
        "CREATE DATABASE shopdb; CREATE TABLE shopdb.items (sku TEXT, price DECIMAL(9,2), `it's` INT); "
        "CREATE VIEW shopdb.cheap AS SELECT sku FROM shopdb.items; CREATE DATABASE emptydb");
    open("m");
    // Tables come by name, so cheap precedes items although it was created later; columns keep
    // their declared order, price before it's.
    const std::string items = R"({"cheap":["sku"],"items":["sku","price","it's"]})";
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("m", "shopdb", std::nullopt))), items);
    // A given schema wins over the database: qt with schema shopdb answers the same as database
    // shopdb without one.
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("m", "qt", "shopdb"))), items);
    // A database without tables gives an empty object, not null or an error.
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("m", "emptydb", std::nullopt))), "{}");
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(MariadbMonitor, ServerInfoAnswersTheVersionDatabaseAndUser) {
    open("m");
    const json::value info = ok("db_server_info", R"({"id":"m","database":"qt"})");
    EXPECT_NE(std::string(info.at("version").as_string()).find("MariaDB"), std::string::npos) << info;
    EXPECT_EQ(info.at("currentDatabase"), json::value("qt"));
    EXPECT_EQ(info.at("currentUser"), json::value("u@%"));
    ok("db_disconnect", R"({"id":"m"})");
}

}  // namespace
}  // namespace db_monitor_test
