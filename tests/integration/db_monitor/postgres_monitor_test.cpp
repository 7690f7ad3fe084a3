// The monitor on PostgreSQL: this application's sessions marked as its own (the monitor's own
// from the second listing on), another client's running pg_sleep cancelled, another client's
// session ended and an own session ended and replaced; the editor's completion per schema and the
// server's facts.
#include <boost/json/serialize.hpp>

#include "monitor.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_monitor_test {
namespace {

// The monitor's own list statement. It is running while pg_stat_activity is read, so it appears in
// its own result, and the tests find the monitor's session by this text. row_running compares the
// whole text, so any difference from the statement really sent makes the lookup come back empty.
constexpr const char* kPgListQuery =
    "SELECT pid AS id, usename AS usr, datname AS db, client_addr::text AS client, state, EXTRACT(EPOCH "
    "FROM (now() - COALESCE(query_start, backend_start)))::bigint AS secs, query FROM pg_stat_activity "
    "WHERE backend_type = 'client backend' ORDER BY secs DESC NULLS LAST";

// Connection "pg" watches and "other" plays the second client, whose sessions must never be marked
// as own.
class PostgresMonitor : public MonitorTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    void open(const std::string& id) { connect(id, pg_record(id, Peers::postgres().port())); }
    // The backend's process id, which is also the id of its row in the list.
    std::string pid(const std::string& id, const std::string& owner) {
        return first_cell(execute(id, "postgres", owner, "SELECT pg_backend_pid()"));
    }
};

TEST_F(PostgresMonitor, OwnSessionsAreMarkedAndTheMonitorsOwnFromTheSecondListing) {
    open("pg");
    open("other");
    const std::string tab = pid("pg", "tab");
    const std::string foreign = pid("other", "tab");

    // This must be the first listing of the test. The monitor's session is not yet known as own
    // while its first list is read, so an earlier row_of would already turn isSelf to true here.
    auto first = row_running("pg", kPgListQuery);
    ASSERT_TRUE(first) << "the monitor's own listing is missing";
    EXPECT_EQ(first->at("isSelf"), json::value(false));
    EXPECT_EQ(first->at("state"), json::value("active"));
    auto second = row_running("pg", kPgListQuery);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("isSelf"), json::value(true));
    // The same id shows that one session served both listings and only its mark changed.
    EXPECT_EQ(second->at("id"), first->at("id"));

    auto own = row_of("pg", tab);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->at("isSelf"), json::value(true));
    EXPECT_EQ(own->at("user"), json::value("postgres"));
    EXPECT_EQ(own->at("database"), json::value("postgres"));
    // PostgreSQL writes the netmask when an inet is cast to text, hence the /32 after a single
    // address.
    EXPECT_EQ(own->at("client"), json::value("127.0.0.1/32"));
    EXPECT_EQ(own->at("state"), json::value("idle"));
    // An idle session keeps showing the last statement it ran.
    EXPECT_EQ(own->at("query"), json::value("SELECT pg_backend_pid()"));
    EXPECT_TRUE(own->at("seconds").is_int64());
    // The keys in the record's order.
    std::string keys;
    for (const auto& member : *own) keys += std::string(member.key()) + ",";
    EXPECT_EQ(keys, "id,user,database,client,state,seconds,query,isSelf,");

    auto theirs = row_of("pg", foreign);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->at("isSelf"), json::value(false));
    ok("db_disconnect", R"({"id":"other"})");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresMonitor, AnotherSessionsStatementIsCancelledAndSessionsAreEnded) {
    open("pg");
    open("other");
    auto running = execute_later("other", "postgres", "tab", "SELECT pg_sleep(300)");
    std::optional<json::object> sleeping;
    // The text alone would not do, since it stays in the list after a statement has ended; only
    // the state active proves that pg_sleep is still running. The row is kept outside the lambda
    // because its id is needed for the kill.
    ASSERT_TRUE(eventually([&] {
        sleeping = row_running("pg", "SELECT pg_sleep(300)");
        return sleeping && sleeping->at("state") == json::value("active");
    }));
    const std::string sleeper = std::string(sleeping->at("id").as_string());
    EXPECT_TRUE(ok("db_kill", kill_args("pg", sleeper, true)).is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    // The cancelled call resolves, with the server's message inside the answer.
    EXPECT_NE(answer.json.find("canceling statement due to user request"), std::string::npos) << answer.json;
    // Only the statement stopped: the session is still there.
    EXPECT_EQ(pid("other", "tab"), sleeper);

    EXPECT_TRUE(ok("db_kill", kill_args("pg", sleeper, false)).is_null());
    // The backend ends some time after it was told to, so its row may still be listed for a
    // moment.
    EXPECT_TRUE(eventually([&] { return !row_of("pg", sleeper); }));

    // An own session ended: the owner's next statement runs on a new one.
    const std::string tab = pid("pg", "tab");
    // Once this has answered, the next statement of the same owner must already work, without an
    // error from the lost session.
    EXPECT_TRUE(ok("db_kill", kill_args("pg", tab, false)).is_null());
    EXPECT_NE(pid("pg", "tab"), tab);

    // No such process, a negative id: the server's answer (false) decides.
    EXPECT_TRUE(ok("db_kill", kill_args("pg", "-5", false)).is_null());
    // 2147483647 is the largest 32-bit id, so it passes as an argument and the server finds no
    // such process; the command still answers null.
    EXPECT_TRUE(ok("db_kill", kill_args("pg", "2147483647", true)).is_null());
    // Not an integer, or beyond 64 bits: refused before anything runs.
    EXPECT_FALSE(rejected("db_kill", kill_args("pg", "1.5", true)).empty());
    // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit integer can hold.
    EXPECT_FALSE(rejected("db_kill", kill_args("pg", "9223372036854775808", true)).empty());
    ok("db_disconnect", R"({"id":"other"})");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresMonitor, CompletionListsTheTablesOfTheSchemaWithTheirColumnsInOrder) {
    // The quoted "Note" keeps its capital letter, which an unquoted name would lose, and empty_one
    // is a schema without tables.
    Peers::postgres().psql(
        "CREATE SCHEMA shop; CREATE TABLE shop.items (sku text, price numeric, \"Note\" text); "
        "CREATE VIEW shop.cheap AS SELECT sku FROM shop.items; CREATE SCHEMA empty_one; "
        "CREATE TABLE public.orders (id int, placed date)");
    open("pg");
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("pg", "postgres", "shop"))),
              R"({"cheap":["sku"],"items":["sku","price","Note"]})");
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("pg", "postgres", "public"))),
              R"({"orders":["id","placed"]})");
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("pg", "postgres", "empty_one"))), "{}");
    // No schema: the database's name is looked up as the schema.
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("pg", "postgres", std::nullopt))), "{}");
    // An explicit null counts the same as leaving the key out: postgres is looked up as a schema,
    // has no tables, and the reply is empty.
    EXPECT_EQ(json::serialize(ok("db_completion", R"({"id":"pg","database":"postgres","schema":null})")),
              "{}");
    EXPECT_EQ(rejected("db_completion", completion_args("nope", "postgres", "shop")), "Not connected");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresMonitor, ServerInfoAnswersTheVersionDatabaseAndUser) {
    Peers::postgres().psql("CREATE DATABASE infodb");
    open("pg");
    // The other tests here work on the database postgres, so infodb in the reply shows that the
    // facts come from a session on the database named in the call.
    const json::value info = ok("db_server_info", R"({"id":"pg","database":"infodb"})");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; a miss gives npos.
    EXPECT_EQ(std::string(info.at("version").as_string()).rfind("PostgreSQL 15", 0), 0u) << info;
    EXPECT_EQ(info.at("currentDatabase"), json::value("infodb"));
    EXPECT_EQ(info.at("currentUser"), json::value("postgres"));
    EXPECT_EQ(rejected("db_server_info", R"({"id":"nope","database":"infodb"})"), "Not connected");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresMonitor, EveryCommandRefusesWhileDatabasesIsOff) {
    open("pg");
    // The connection is still open at this point, so the refusals come from the switch and not
    // from a missing connection.
    switch_databases(false);
    // The arguments are well formed, so none of the calls can be refused for its arguments
    // instead.
    const std::pair<const char*, std::string> calls[] = {
        {"db_sessions", R"({"id":"pg"})"},
        {"db_kill", kill_args("pg", "1", true)},
        {"db_completion", completion_args("pg", "postgres", "public")},
        {"db_server_info", R"({"id":"pg","database":"postgres"})"},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(rejected(command, args), kSwitchOff) << command;
}

}  // namespace
}  // namespace db_monitor_test
