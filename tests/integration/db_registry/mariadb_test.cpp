// MariaDB through the commands (the mysql engine runs against the same server): the connect
// answer, TLS modes, USE per session (an empty database, a name with a backtick), read-only
// sessions, the runner's cases, KILL QUERY on a running SLEEP, closing while a statement runs (also
// on a server gone silent), and no sql_mode or transaction carried to the next owner through the
// pool.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "db/store/store.hpp"
#include "fixture.hpp"
#include "peers/stall_proxy.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

// The last line of the tool's output.
std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The trailing newlines are gone by now; otherwise the last line would be empty. For example
    // "COUNT(*)\n1\n" gives "1", and a text without any newline comes back whole.
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The cases share one server, so the helpers look past the commands: processes() asks the server
// what it is running, and idle_connections() asks the program what its pool holds.
class MariadbCommands : public DbRegistryTest {
  protected:
    void SetUp() override {
        // Decided before the case body, so a machine that cannot run the server is not asked to
        // start it by the first use of Peers::mariadb().
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    // The count comes back as text, "0" or "1". INFO must equal the whole statement, so the
    // counting query does not count itself, and the cases sleep for different times (300, 600,
    // 603) so as not to count each other's. The text is put between single quotes as it is and
    // must contain none.
    static std::string processes(const std::string& info) {
        return last_line(Peers::mariadb().admin(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + info + "'"));
    }
    std::size_t idle_connections(const std::string& id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::size_t> {
            auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
            auto found = db::lookup_sql_database(open->open, id);
            // An unknown id and a database without a MySQL pool both count as 0, so a caller can
            // go on polling.
            co_return found && (*found)->mysql_pool ? (*found)->mysql_pool->idle() : 0;
        }());
    }
};

TEST_F(MariadbCommands, ConnectAnswersTheServerAndTheTlsModesApply) {
    for (const char* engine : {"mariadb", "mysql"}) {
        std::string record = mariadb_record("m", R"(,"database":"qt")");
        // Nine characters are the seven of the engine's name and its two quotes. Searching with
        // the quotes keeps the match to a whole JSON value.
        record.replace(record.find("\"mariadb\""), 9, std::string("\"") + engine + "\"");
        const json::value detected = connect("m", record);
        EXPECT_EQ(detected.at("engine"), json::value(engine));
        EXPECT_EQ(detected.at("defaultDatabase"), json::value("qt"));
        const auto& databases = detected.at("databases").as_array();
        EXPECT_NE(std::find(databases.begin(), databases.end(), json::value("qt")), databases.end());
        EXPECT_EQ(detected.at("server").at("currentDatabase"), json::value("qt"));
        EXPECT_NE(std::string(detected.at("server").at("version").as_string()).find("MariaDB"),
                  std::string::npos);
        // The next pass connects under the same id, so this one is closed first.
        ok("db_disconnect", R"({"id":"m"})");
    }
    for (const char* tls : {"prefer", "require", "disable"}) {
        connect("m", mariadb_record("m", std::string(R"(,"tls":")") + tls + "\""));
        const json::value cipher = execute("m", "", "tab", "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        // SHOW STATUS answers a name and a value, so the cipher is the second cell. It is empty on
        // a connection without TLS.
        const std::string value(cipher.at("results").at(0).at("rows").at(0).at(1).as_string());
        // Both sides are truth values: the cipher has to be empty with "disable" and only then, so
        // "prefer" too must end up encrypted on this server.
        EXPECT_EQ(value.empty(), std::string(tls) == "disable") << tls << " " << value;
        ok("db_disconnect", R"({"id":"m"})");
    }
    const std::string refused = connect_refused("m", mariadb_record("m", R"(,"password":"wrong")"));
    EXPECT_NE(refused.find("Access denied"), std::string::npos) << refused;
}

// Nothing is disconnected on purpose. The session is still open when TearDown turns the switch
// off, and the case passes when that closes it and comes to an end.
TEST_F(MariadbCommands, AnOpenDatabaseLeftOpenIsClosedWithTheApplication) {
    connect("left", mariadb_record("left"));
    execute("left", "qt", "tab", "SELECT 1");
}

TEST_F(MariadbCommands, EachSessionUsesItsDatabase) {
    // Inside backticks a doubled backtick stands for one, so this database is named we`ird. The
    // commands below pass the plain name, and the quoting for USE is left to the program.
    Peers::mariadb().admin("CREATE DATABASE IF NOT EXISTS `we``ird`");
    connect("m", mariadb_record("m"));
    // With an empty database name no database is chosen, and the server's NULL is shown by
    // first_cell as "<null>".
    EXPECT_EQ(first_cell(execute("m", "", "tab", "SELECT DATABASE()")), "<null>");
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT DATABASE()")), "qt");
    EXPECT_EQ(first_cell(execute("m", "we`ird", "tab", "SELECT DATABASE()")), "we`ird");
    // Two owners on the same database hold their sessions at the same time, so the server has to
    // show two connection ids.
    EXPECT_NE(first_cell(execute("m", "qt", "tab", "SELECT CONNECTION_ID()")),
              first_cell(execute("m", "qt", "other", "SELECT CONNECTION_ID()")));
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(MariadbCommands, AReadOnlyConnectionRefusesWritesAndItsSessionsAreReadOnly) {
    connect("ro", mariadb_record("ro", R"(,"readOnly":true)"));
    // The statement is sent as confirmed: a confirmation does not lift the read-only rule.
    EXPECT_EQ(rejected("db_execute", execute_args("ro", "qt", "tab", "DROP TABLE x", true)),
              "This connection is read-only, so \"DROP TABLE x\xE2\x80\xA6\" was not run");
    // The server session is read-only as well, so the rule does not rest on the program's reading
    // of the statement alone.
    EXPECT_EQ(first_cell(execute("ro", "qt", "tab", "SELECT @@session.tx_read_only")), "1");
    ok("db_disconnect", R"({"id":"ro"})");
}

TEST_F(MariadbCommands, TheRunnerCasesHoldThroughExecute) {
    connect("m", mariadb_record("m"));
    // Column b holds bytes that are not text in one row and "ok" in the other. The first is shown
    // as 0x00ff and the second as it is, so the choice is made per value. The empty text and the
    // NULL must stay apart.
    const std::string rows =
        "SELECT 1 AS a, x'00ff' AS b, '' AS e, NULL AS n UNION ALL SELECT 2, 'ok', '', NULL";
    // A limit of 0 gives no rows but still says that there were some. The limit of 2 below equals
    // the number of rows, and then nothing counts as cut off.
    const json::value capped = execute("m", "qt", "tab", rows, false, R"(,"maxRows":0)");
    EXPECT_TRUE(capped.at("results").at(0).at("rows").as_array().empty());
    EXPECT_EQ(capped.at("results").at(0).at("truncated"), json::value(true));
    const json::value all = execute("m", "qt", "tab", rows, false, R"(,"maxRows":2)");
    EXPECT_EQ(all.at("results").at(0).at("truncated"), json::value(false));
    EXPECT_EQ(json::serialize(all.at("results").at(0).at("rows")),
              R"([["1","0x00ff","",null],["2","ok","",null]])");
    EXPECT_TRUE(all.at("results").at(0).at("rowsAffected").is_null());
    const json::value none = execute("m", "qt", "tab", "SELECT 1 AS one FROM DUAL WHERE 1 = 0");
    // A result without rows still names its columns.
    EXPECT_EQ(none.at("results").at(0).at("columns").at(0).at("name"), json::value("one"));
    // A temporary table exists only on the connection that made it, so the insert below also shows
    // that the same owner gets the same connection again.
    execute("m", "qt", "tab", "CREATE TEMPORARY TABLE t (a INT)");
    const json::value inserted = execute("m", "qt", "tab", "INSERT INTO t VALUES (1), (2)");
    EXPECT_EQ(inserted.at("results").at(0).at("rowsAffected"), json::value(2));
    // The script stops at its first failure: the one result is that of SELECT 1, the error's index
    // 1 counts from zero, and SELECT 3 leaves no result.
    const json::value failed = execute("m", "qt", "tab", "SELECT 1; SELECT * FROM nowhere; SELECT 3");
    EXPECT_EQ(failed.at("results").as_array().size(), 1u);
    EXPECT_EQ(failed.at("error").at("index"), json::value(1));
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(MariadbCommands, CancelKillsTheRunningQueryOfThatOwner) {
    connect("m", mariadb_record("m"));
    EXPECT_EQ(rejected("db_cancel", session_args("m", "qt", "tab")), "Nothing to stop");
    execute("m", "qt", "tab", "SELECT 1");
    auto running = execute_later("m", "qt", "tab", "SELECT SLEEP(300)");
    // The cancel must find the statement running, so the case waits until the server lists it.
    ASSERT_TRUE(eventually([] { return processes("SELECT SLEEP(300)") == "1"; }));
    EXPECT_TRUE(ok("db_cancel", session_args("m", "qt", "tab")).is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    // A killed SLEEP answers 1, or the server reports the interruption.
    if (done.at("error").is_null())
        EXPECT_EQ(first_cell(done), "1") << answer.json;
    else
        EXPECT_NE(std::string(done.at("error").at("message").as_string()).find("interrupted"),
                  std::string::npos)
            << answer.json;
    // Only the statement was ended: the same owner can go on running others.
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT 2")), "2");
    ok("db_disconnect", R"({"id":"m"})");
}

// Closing ends the statement running on the connection rather than waiting for it: its caller
// gets the sentence (not the 1 a stopped SLEEP answers), the statement is killed on the server and
// no connection of ours is left there.
TEST_F(MariadbCommands, DisconnectEndsTheRunningStatementAndLeavesNoConnection) {
    connect("m", mariadb_record("m"));
    auto running = execute_later("m", "qt", "tab", "SELECT SLEEP(600)");
    ASSERT_TRUE(eventually([] { return processes("SELECT SLEEP(600)") == "1"; }));
    EXPECT_TRUE(ok("db_disconnect", R"({"id":"m"})").is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    EXPECT_EQ(done.at("error").at("message"),
              json::value("The connection was closed before the server answered."))
        << answer.json;
    EXPECT_TRUE(done.at("results").as_array().empty()) << answer.json;
    // The caller may have its answer before the server has ended the statement, so the server's
    // list is polled.
    EXPECT_TRUE(eventually([] { return processes("SELECT SLEEP(600)") == "0"; }));
    // This counts every connection of the user "u", also those of earlier cases, so it relies on
    // each case closing what it opened.
    EXPECT_TRUE(eventually([] {
        return last_line(Peers::mariadb().admin(
                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'u'")) == "0";
    }));
}

// A server gone silent (a stalling proxy between: the statement's connection carries nothing more
// either way) holds neither the close nor the statement's caller; the statement is killed on the
// server through a connection of its own.
TEST_F(MariadbCommands, DisconnectFromASilentServerAnswersAndEndsItsStatement) {
    // The proxy stands between the program and the server, while processes() asks the server
    // directly and still gets answers after the stall.
    testpeers::StallProxy proxy(Peers::mariadb().port());
    const std::string record = R"({"id":"st","name":"Maria","engine":"mariadb","host":"127.0.0.1","port":)" +
                               std::to_string(proxy.port()) + R"(,"username":"u","password":)" +
                               quoted(testpeers::Mariadb::kPassword) + "}";
    connect("st", record);
    auto running = execute_later("st", "qt", "tab", "SELECT SLEEP(603)");
    ASSERT_TRUE(eventually([] { return processes("SELECT SLEEP(603)") == "1"; }));
    // The stall comes only once the server runs the statement. Earlier, the statement itself might
    // not have got through.
    proxy.stall();
    EXPECT_TRUE(ok("db_disconnect", R"({"id":"st"})").is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(json::parse(answer.json).at("error").at("message"),
              json::value("The connection was closed before the server answered."))
        << answer.json;
    EXPECT_TRUE(eventually([] { return processes("SELECT SLEEP(603)") == "0"; }));
}

TEST_F(MariadbCommands, AClosedSessionsSqlModeAndTransactionAreNotSeenByTheNextOwner) {
    connect("m", mariadb_record("m"));
    // The server's connection id is kept to recognise the same connection later.
    const std::string first = first_cell(execute("m", "qt", "a", "SELECT CONNECTION_ID()"));
    execute("m", "qt", "a", "SET SESSION sql_mode = 'ANSI_QUOTES'; START TRANSACTION");
    // Shows that the transaction really is open; without this the 0 at the end would prove
    // nothing.
    EXPECT_EQ(first_cell(execute("m", "qt", "a", "SELECT @@in_transaction")), "1");
    ok("db_close_session", session_args("m", "qt", "a"));
    // The connection may return to the pool after the close has answered. Without this wait the
    // next owner could be given a new connection.
    ASSERT_TRUE(eventually([&] { return idle_connections("m") == 1; }));
    // The second owner must get the very connection the first one had. On another one the clean
    // state checked below would say nothing about the reset.
    ASSERT_EQ(first_cell(execute("m", "qt", "b", "SELECT CONNECTION_ID()")), first);
    const json::value state =
        execute("m", "qt", "b", "SELECT @@session.sql_mode = 'ANSI_QUOTES', @@in_transaction");
    // Both cells are 0: the sql_mode is no longer ANSI_QUOTES and no transaction is open.
    EXPECT_EQ(json::serialize(state.at("results").at(0).at("rows").at(0)), R"(["0","0"])");
    ok("db_disconnect", R"({"id":"m"})");
}

}  // namespace
}  // namespace db_registry_test
