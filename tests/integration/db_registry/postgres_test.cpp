// PostgreSQL through the commands: connecting with each TLS mode, what the connect answers, the
// sessions of owners and databases, the read-only and production guards, the runner's cases, the
// seventeenth session of a full pool, cancelling a running statement, closing while statements
// run (also on a server gone silent), no transaction carried to the next owner through the pool,
// and the Databases switch.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "db/store/store.hpp"
#include "fixture.hpp"
#include "peers/stall_proxy.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

// Cuts newlines and spaces from the end only, so a count printed as "2\n" compares equal to "2".
// Text made of nothing else becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The servers come from Peers and are shared by the tests, so what one test leaves on a server can
// be seen by the next. Tests therefore look for their own entries rather than compare whole lists.
class PostgresCommands : public DbRegistryTest {
  protected:
    void SetUp() override {
        // An empty reason means the test can run; any other text is handed to the macro as the
        // reason to skip.
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    static std::uint16_t port() { return Peers::postgres().port(); }
    // Rows of pg_stat_activity matching `where`, counted by the server itself.
    static std::string activity(const std::string& where) {
        // `where` is pasted into the SQL as it is. The counting query is itself a row of
        // pg_stat_activity and contains the condition's text, so conditions on `query` must match
        // the whole statement or its beginning; one that searched anywhere in the text would count
        // itself.
        return trimmed(Peers::postgres().psql("SELECT count(*) FROM pg_stat_activity WHERE " + where).output);
    }
    // Idle connections of the pool of `database` of the open connection `id`.
    std::size_t idle_connections(const std::string& id, const std::string& database) {
        // Runs the coroutine on the shell's runtime and blocks the test until it is done. The
        // reference captures rely on that: the lambda is a temporary that lives until the end of
        // this full expression.
        return shell->runtime().block_on([&]() -> asio::awaitable<std::size_t> {
            std::shared_ptr<db::OpenDatabase> entry;
            {
                // This lock covers only the lookup and is released at the end of the block, before
                // the pools are locked, so the two are not held together. The shared_ptr copied
                // out keeps the entry alive in between.
                auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
                auto found = db::lookup_sql_database(open->open, id);
                // An unknown id counts as 0, just like a database without a pool below, so a
                // result of 0 does not tell these cases from a pool whose connections are all in
                // use.
                if (!found) co_return 0;
                entry = *found;
            }
            auto pools = co_await entry->pg_pools.lock();
            auto pool = pools->find(database);
            co_return pool == pools->end() ? 0 : pool->second->idle();
        }());
    }
    // The process id names the server side of a connection: equal answers mean the same server
    // connection, different ones mean another. Asking also opens the owner's session if there is
    // none yet.
    std::string server_id(const std::string& id, const std::string& database, const std::string& owner) {
        return first_cell(execute(id, database, owner, "SELECT pg_backend_pid()"));
    }
};

TEST_F(PostgresCommands, ConnectAnswersTheServerAndEveryTlsModeOpens) {
    const json::value detected = connect("pg", pg_record("pg", port()));
    EXPECT_EQ(detected.at("engine"), json::value("postgres"));
    EXPECT_EQ(detected.at("defaultDatabase"), json::value("postgres"));
    const auto& databases = detected.at("databases").as_array();
    // Searched for rather than compared as a list, since another test creates a database on this
    // server.
    EXPECT_NE(std::find(databases.begin(), databases.end(), json::value("postgres")), databases.end());
    EXPECT_EQ(detected.at("server").at("currentDatabase"), json::value("postgres"));
    EXPECT_EQ(detected.at("server").at("currentUser"), json::value("postgres"));
    EXPECT_NE(std::string(detected.at("server").at("version").as_string()).find("PostgreSQL 15"),
              std::string::npos);

    // (mode, TLS server, whether the session is encrypted, or the refusal it gives)
    struct Case {
        const char* tls;
        bool server_tls;
        // Compared with `ssl::text`, which spells the boolean out as "true" or "false"; an uncast
        // boolean would arrive as "t" or "f".
        const char* ssl;
    };
    // "prefer" appears with both servers: encrypted where TLS is offered, plain where it is not.
    // "require" against the server without TLS cannot open a session, so it is checked after the
    // loop.
    const Case cases[] = {{"prefer", true, "true"},
                          {"require", true, "true"},
                          {"disable", true, "false"},
                          {"prefer", false, "false"},
                          {"disable", false, "false"}};
    for (const Case& c : cases) {
        const std::uint16_t server = c.server_tls ? port() : Peers::postgres_without_tls().port();
        connect("tls", pg_record("tls", server, std::string(R"(,"tls":")") + c.tls + "\""));
        // Filtering on its own process id makes the session report on itself, not on other
        // connections to the server.
        EXPECT_EQ(first_cell(execute("tls", "postgres", "tab",
                                     "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
                  c.ssl)
            << c.tls << " " << c.server_tls;
        ok("db_disconnect", R"({"id":"tls"})");
    }
    const std::string refused =
        connect_refused("tls", pg_record("tls", Peers::postgres_without_tls().port(), R"(,"tls":"require")"));
    EXPECT_NE(refused.find("SSL"), std::string::npos) << refused;
    // The refused connect must not leave an entry under its id, not even after the earlier rounds
    // opened and closed the same id.
    EXPECT_EQ(rejected("db_execute", execute_args("tls", "postgres", "tab", "SELECT 1")), "Not connected");
    ok("db_disconnect", R"({"id":"pg"})");
    // Disconnecting an id that is already closed succeeds as well.
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresCommands, AWrongLoginIsReportedAtConnectAndNothingIsRegistered) {
    // The wrong password already fails the connect itself, not the first statement run later.
    const std::string refused = connect_refused("bad", pg_record("bad", port(), R"(,"password":"wrong")"));
    EXPECT_NE(refused.find("password authentication failed"), std::string::npos) << refused;
    EXPECT_EQ(rejected("db_execute", execute_args("bad", "postgres", "tab", "SELECT 1")), "Not connected");
}

TEST_F(PostgresCommands, TestingAConnectionAnswersTheServerAndLeavesNothingOpen) {
    const json::value info = ok(
        "db_test_connection", R"({"connection":)" + pg_record("probe", port()) + R"(,"keepPassword":false})");
    EXPECT_EQ(info.at("currentUser"), json::value("postgres"));
    EXPECT_EQ(info.at("currentDatabase"), json::value("postgres"));
    EXPECT_EQ(rejected("db_execute", execute_args("probe", "postgres", "tab", "SELECT 1")), "Not connected");
    // Polled, because the server removes a closed connection's row a moment after the client has
    // gone.
    EXPECT_TRUE(eventually([] { return activity("application_name = 'Quorv'") == "0"; }));
    // A failed probe rejects the command with the server's own message instead of answering with
    // server facts.
    const std::string refused = rejected(
        "db_test_connection", R"({"connection":)" + pg_record("probe", port(), R"(,"password":"wrong")") +
                                  R"(,"keepPassword":false})");
    EXPECT_NE(refused.find("password authentication failed"), std::string::npos) << refused;
}

TEST_F(PostgresCommands, OwnersAndDatabasesHaveTheirOwnSessionsUntilOneIsClosed) {
    // The database has to exist before an owner can open a session in it.
    Peers::postgres().psql("CREATE DATABASE other");
    connect("pg", pg_record("pg", port()));
    const std::string a = server_id("pg", "postgres", "a");
    // The same owner on the same database gets its session back, shown by the unchanged process
    // id.
    EXPECT_EQ(server_id("pg", "postgres", "a"), a);
    const std::string b = server_id("pg", "postgres", "b");
    EXPECT_NE(b, a);
    EXPECT_EQ(first_cell(execute("pg", "other", "a", "SELECT current_database()")), "other");
    // Owner "a" now has two sessions, one in each database: a session belongs to the connection,
    // the database and the owner together.
    EXPECT_NE(server_id("pg", "other", "a"), a);
    // A closed session's next use is a new session: the pool may hand the same server connection
    // out again, but reset, so what the old session set is gone.
    execute("pg", "postgres", "a", "SET search_path TO nowhere");
    EXPECT_TRUE(ok("db_close_session", session_args("pg", "postgres", "a")).is_null());
    // Closing a session that was never opened is not an error, while an unknown connection id is,
    // as shown below.
    EXPECT_TRUE(ok("db_close_session", session_args("pg", "postgres", "never")).is_null());
    EXPECT_NE(first_cell(execute("pg", "postgres", "a", "SHOW search_path")), "nowhere");
    // Closing the session of "a" leaves that of "b" on its server connection.
    EXPECT_EQ(server_id("pg", "postgres", "b"), b);
    // Ids are compared with case, so "PG" does not find "pg".
    EXPECT_EQ(rejected("db_close_session", session_args("PG", "postgres", "a")), "Not connected");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresCommands, ExecuteGuardsRunsInOrderAndReportsTheFailingStatement) {
    connect("pg", pg_record("pg", port(), R"(,"production":true)"));
    EXPECT_EQ(rejected("db_execute", execute_args("pg", "postgres", "tab", "  \n ")),
              "There is no SQL to run");
    // Both the id and the SQL are bad here, and the answer names the connection: it is checked
    // before the text.
    EXPECT_EQ(rejected("db_execute", execute_args("nothing", "postgres", "tab", "  ")), "Not connected");
    // A temporary table exists only in the session that made it, so the statements on t all have
    // to use the owner "tab". The true confirms the CREATE, which a production connection would
    // otherwise ask about.
    execute("pg", "postgres", "tab", "CREATE TEMP TABLE t (a int)", true);

    const json::value confirm = execute("pg", "postgres", "tab", "SELECT 1; INSERT INTO t VALUES (1)");
    EXPECT_EQ(confirm.at("status"), json::value("confirm"));
    // Only the INSERT is listed; the SELECT before it needs no confirmation.
    ASSERT_EQ(confirm.at("statements").as_array().size(), 1u);
    EXPECT_EQ(confirm.at("statements").at(0).at("sql"), json::value("INSERT INTO t VALUES (1)"));
    // The offset counts from 0 in the whole text: "SELECT 1;" takes 0 to 8, the space is 9, and
    // the INSERT starts at 10.
    EXPECT_EQ(confirm.at("statements").at(0).at("from"), json::value(10));
    // While confirmation is pending nothing of the batch has run, so the table is still empty.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT count(*) FROM t")), "0");

    const json::value done =
        execute("pg", "postgres", "tab",
                "INSERT INTO t VALUES (1), (2), (3); SELECT * FROM nowhere; INSERT INTO t VALUES (4)", true);
    // A failing statement does not reject the call: the status is "done", with the results so far
    // and the error side by side.
    EXPECT_EQ(done.at("status"), json::value("done"));
    ASSERT_EQ(done.at("results").as_array().size(), 1u);
    EXPECT_EQ(done.at("results").at(0).at("rowsAffected"), json::value(3));
    // The index counts statements from 0, so 1 is the SELECT between the two INSERTs.
    EXPECT_EQ(done.at("error").at("index"), json::value(1));
    EXPECT_EQ(done.at("error").at("statement"), json::value("SELECT * FROM nowhere"));
    EXPECT_NE(std::string(done.at("error").at("message").as_string()).find("nowhere"), std::string::npos);
    // Three rows show both halves of the rule: the first INSERT is kept rather than rolled back
    // (that would give 0), and the one after the failure is not run (that would give 4).
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT count(*) FROM t")), "3");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresCommands, TheRunnerCasesHoldThroughExecute) {
    connect("pg", pg_record("pg", port()));
    // Three rows whose columns cover a number, a boolean, an empty string and a null.
    const std::string series =
        "SELECT g, g > 1 AS big, ''::text AS e, NULL::int AS n FROM generate_series(1, 3) g";
    // A limit of 0 is taken literally: no rows, but still the four columns and the truncated mark.
    const json::value capped = execute("pg", "postgres", "tab", series, false, R"(,"maxRows":0)");
    EXPECT_TRUE(capped.at("results").at(0).at("rows").as_array().empty());
    EXPECT_EQ(capped.at("results").at(0).at("truncated"), json::value(true));
    EXPECT_EQ(capped.at("results").at(0).at("columns").as_array().size(), 4u);
    // A limit equal to the number of rows cuts nothing, so the result must not be marked
    // truncated.
    const json::value exact = execute("pg", "postgres", "tab", series, false, R"(,"maxRows":3)");
    EXPECT_EQ(exact.at("results").at(0).at("truncated"), json::value(false));
    // The second row has g = 2, so `g > 1` gives "t". Values travel as text, and the empty string
    // stays distinct from null.
    EXPECT_EQ(json::serialize(exact.at("results").at(0).at("rows").at(1)), R"(["2","t","",null])");
    EXPECT_TRUE(exact.at("results").at(0).at("rowsAffected").is_null());
    // A null limit means the default rather than no limit: 1000 of the 1500 rows come back.
    const json::value defaulted =
        execute("pg", "postgres", "tab", "SELECT generate_series(1, 1500)", false, R"(,"maxRows":null)");
    EXPECT_EQ(defaulted.at("results").at(0).at("rows").as_array().size(), 1000u);
    // A result without rows still names its columns.
    const json::value empty = execute("pg", "postgres", "tab", "SELECT 1 AS one WHERE false");
    EXPECT_EQ(empty.at("results").at(0).at("columns").at(0).at("name"), json::value("one"));
    const json::value two = execute("pg", "postgres", "tab", "SELECT 1; SELECT 2");
    EXPECT_EQ(two.at("results").as_array().size(), 2u);
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresCommands, AReadOnlyConnectionRefusesWritesAndItsSessionsAreReadOnly) {
    connect("ro", pg_record("ro", port(), R"(,"readOnly":true)"));
    // At 79 characters the statement is longer than the 60 that the refusal quotes, so the cut is
    // exercised.
    const std::string statement =
        "CREATE TABLE written_by_a_read_only_connection_with_a_long_name (a int, b text)";
    // The final true confirms the batch, which does not lift the refusal. The message quotes the
    // offending statement, not the harmless SELECT before it; the escaped bytes are the UTF-8 form
    // of the ellipsis.
    EXPECT_EQ(rejected("db_execute", execute_args("ro", "postgres", "tab", "SELECT 1; " + statement, true)),
              "This connection is read-only, so \"" + statement.substr(0, 60) + "\xE2\x80\xA6\" was not run");
    // The second guard sits on the server: the session itself is set to read-only transactions,
    // apart from the check of the SQL text.
    EXPECT_EQ(first_cell(execute("ro", "postgres", "tab", "SHOW transaction_read_only")), "on");
    // No live connection shows the refused CREATE as its latest query.
    EXPECT_EQ(activity("query LIKE 'CREATE TABLE written%'"), "0");
    ok("db_disconnect", R"({"id":"ro"})");
}

TEST_F(PostgresCommands, TheSeventeenthSessionOfADatabaseTimesOut) {
    // The pool's own acquire time-out: a shorter one would also bound how long each of the first
    // sixteen connections may take to open (or to find a server slot freed by an earlier test's
    // closing connection), which a busy machine can outrun.
    connect("full", pg_record("full", port()));
    // "__meta__" holds the first of the sixteen connections.
    for (int owner = 1; owner < 16; ++owner)
        EXPECT_EQ(first_cell(execute("full", "postgres", "tab" + std::to_string(owner), "SELECT 1")), "1")
            << owner;
    // The call waits out the pool's full acquire time-out before it is refused, so this step is
    // slow by design.
    EXPECT_EQ(rejected("db_execute", execute_args("full", "postgres", "tab16", "SELECT 1")),
              "Timed out connecting to the server");
    // Closing one session gives its place back, and the owner that was refused now gets a
    // connection.
    ok("db_close_session", session_args("full", "postgres", "tab1"));
    EXPECT_EQ(first_cell(execute("full", "postgres", "tab16", "SELECT 1")), "1");
    ok("db_disconnect", R"({"id":"full"})");
}

TEST_F(PostgresCommands, CancelStopsTheRunningStatementOfThatOwner) {
    connect("pg", pg_record("pg", port()));
    // No session of this owner exists yet, so there is nothing to cancel and the call is refused.
    EXPECT_EQ(rejected("db_cancel", session_args("pg", "postgres", "tab")), "Nothing to stop");
    execute("pg", "postgres", "tab", "SELECT 1");
    // Two statements, so that the cancel falls in the second and the first one's result can be
    // seen to survive.
    auto running = execute_later("pg", "postgres", "tab", "SELECT 1; SELECT pg_sleep(300)");
    // The server must already be running the sleep, otherwise the cancel could arrive during the
    // first statement or before it. The exact match also shows that the statements reach the
    // server one at a time.
    ASSERT_TRUE(
        eventually([] { return activity("query = 'SELECT pg_sleep(300)' AND state = 'active'") == "1"; }));
    EXPECT_TRUE(ok("db_cancel", session_args("pg", "postgres", "tab")).is_null());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value done = json::parse(answer.json);
    EXPECT_EQ(done.at("results").as_array().size(), 1u);
    EXPECT_EQ(done.at("error").at("index"), json::value(1));
    // The message is the server's own, so the statement was stopped there and not merely abandoned
    // by the client.
    EXPECT_NE(std::string(done.at("error").at("message").as_string()).find("canceling statement"),
              std::string::npos)
        << answer.json;
    // After a cancel the owner can run statements again without reconnecting.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 2")), "2");
    ok("db_disconnect", R"({"id":"pg"})");
}

// Closing ends the statements running on the connection rather than waiting for them: their
// callers get the sentence, the statements stop on the server and no connection of ours is left
// there; a statement queued behind one of them runs nowhere.
TEST_F(PostgresCommands, DisconnectEndsTheRunningStatementsAndLeavesNoConnection) {
    connect("pg", pg_record("pg", port()));
    // The two sleeps differ only in the last digit, so the pattern 'SELECT pg_sleep(60_)', where _
    // stands for one character, counts them both.
    auto first = execute_later("pg", "postgres", "slow", "SELECT pg_sleep(600)");
    auto second = execute_later("pg", "postgres", "other", "SELECT pg_sleep(601)");
    ASSERT_TRUE(
        eventually([] { return activity("query LIKE 'SELECT pg_sleep(60_)' AND state = 'active'") == "2"; }));
    // Uses the owner "slow", whose session is busy with the first sleep, so this statement has to
    // wait its turn.
    auto queued = execute_later("pg", "postgres", "slow", "SELECT 'queued'");
    EXPECT_TRUE(ok("db_disconnect", R"({"id":"pg"})").is_null());
    // Pointers let the loop work on the futures themselves instead of copying them.
    for (auto* running : {&first, &second}) {
        ASSERT_EQ(running->wait_for(kGiveUp), std::future_status::ready);
        const test::Answer answer = running->get();
        ASSERT_TRUE(answer.resolved) << answer.json;
        const json::value done = json::parse(answer.json);
        // Statements already running resolve with the error inside the answer, whereas the queued
        // one below is rejected outright.
        EXPECT_EQ(done.at("error").at("message"),
                  json::value("The connection was closed before the server answered."))
            << answer.json;
        EXPECT_TRUE(done.at("results").as_array().empty()) << answer.json;
    }
    ASSERT_EQ(queued.wait_for(kGiveUp), std::future_status::ready);
    // The quotes belong to the JSON: the rejection is a plain string, not an object.
    EXPECT_EQ(queued.get().json, "\"Not connected\"");
    EXPECT_TRUE(eventually([] { return activity("application_name = 'Quorv'") == "0"; }));
    EXPECT_EQ(rejected("db_execute", execute_args("pg", "postgres", "slow", "SELECT 1")), "Not connected");
}

// A server gone silent (a stalling proxy between: the statement's connection carries nothing more
// either way) holds neither the close nor the statement's caller, and no idle connection is reset
// through it; the statement is stopped on the server through a connection of its own.
TEST_F(PostgresCommands, DisconnectFromASilentServerAnswersAndEndsItsStatement) {
    // Only the connection under test goes through the proxy. activity() asks the server directly,
    // so it keeps working once the proxy has stalled.
    testpeers::StallProxy proxy(port());
    connect("st", pg_record("st", proxy.port()));
    auto running = execute_later("st", "postgres", "tab", "SELECT pg_sleep(602)");
    ASSERT_TRUE(
        eventually([] { return activity("query = 'SELECT pg_sleep(602)' AND state = 'active'") == "1"; }));
    // Stalled only after the sleep is seen running; any earlier and the statement might never
    // reach the server.
    proxy.stall();
    EXPECT_TRUE(ok("db_disconnect", R"({"id":"st"})").is_null());
    // The sleep lasts far longer than a test should, so an answer within the limit comes from the
    // disconnect and not from the statement ending.
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(json::parse(answer.json).at("error").at("message"),
              json::value("The connection was closed before the server answered."))
        << answer.json;
    // The proxy is still stalled here, so the sleep vanishing from the server shows that the stop
    // did not depend on the silent connection.
    EXPECT_TRUE(
        eventually([] { return activity("query = 'SELECT pg_sleep(602)' AND state = 'active'") == "0"; }));
}

TEST_F(PostgresCommands, AClosedSessionsTransactionIsNotSeenByTheNextOwner) {
    connect("pg", pg_record("pg", port()));
    const std::string first = server_id("pg", "postgres", "a");
    // The transaction is left open on purpose. Both the changed application name and the table
    // belong to it, so either would show up if it reached the next owner.
    execute("pg", "postgres", "a",
            "BEGIN; SET LOCAL application_name = 'leaked'; CREATE TEMP TABLE mine (a int)");
    ok("db_close_session", session_args("pg", "postgres", "a"));
    // The pool hands the same server connection to the next owner once it is back and reset.
    ASSERT_TRUE(eventually([&] { return idle_connections("pg", "postgres") == 1; }));
    // A precondition for the checks below: on a different server connection they would pass
    // without proving anything.
    ASSERT_EQ(server_id("pg", "postgres", "b"), first);
    const json::value state = execute("pg", "postgres", "b",
                                      "SELECT current_setting('application_name'), "
                                      "(SELECT count(*) FROM pg_tables WHERE tablename = 'mine')::text");
    // "Quorv" is the name these connections normally carry, instead of 'leaked', and the count of
    // 0 shows that the uncommitted table is gone.
    EXPECT_EQ(json::serialize(state.at("results").at(0).at("rows").at(0)), R"(["Quorv","0"])");
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(PostgresCommands, SavedConnectionsOpenByIdReopenAndNotWithALockedVault) {
    save(pg_record("saved", port()));
    // Only the id is sent; the rest of the record comes from the store.
    const json::value detected = ok("db_connect", R"({"id":"saved"})");
    EXPECT_EQ(detected.at("defaultDatabase"), json::value("postgres"));
    // A successful connect stamps the saved record; anything above 0 shows that the time was
    // written.
    EXPECT_GT(ok("db_list_connections").at(0).at("lastUsedAt").to_number<std::uint64_t>(), 0u);
    // Noted before the reconnect, so that a changed process id can show that the old session was
    // replaced.
    const std::string before = server_id("saved", "postgres", "tab");
    // Reconnecting replaces the open connection: its sessions are gone.
    connect("saved", pg_record("saved", port(), R"(,"password":"")"));
    EXPECT_NE(server_id("saved", "postgres", "tab"), before);
    ok("db_disconnect", R"({"id":"saved"})");
    EXPECT_EQ(rejected("db_connect", R"({"id":"unsaved"})"), "That connection no longer exists");
    // With the vault locked, a saved id gets the same sentence as one that was never saved, so
    // callers cannot tell the two apart.
    lock_vault();
    EXPECT_EQ(rejected("db_connect", R"({"id":"saved"})"), "That connection no longer exists");
}

TEST_F(PostgresCommands, TurningTheSwitchOffRefusesAndClosesEveryOpenDatabase) {
    connect("pg", pg_record("pg", port()));
    execute("pg", "postgres", "tab", "SELECT 1");
    // Switched off while a session is open, so the test covers closing what exists as well as
    // refusing new calls.
    switch_databases(false);
    // Even db_disconnect and db_close_session are refused, so the switch has to close the open
    // connections itself.
    const std::pair<const char*, std::string> calls[] = {
        {"db_connect", R"({"id":"pg"})"},
        {"db_disconnect", R"({"id":"pg"})"},
        {"db_close_session", session_args("pg", "postgres", "tab")},
        {"db_execute", execute_args("pg", "postgres", "tab", "SELECT 1")},
        {"db_cancel", session_args("pg", "postgres", "tab")},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(rejected(name, args), kSwitchOff) << name;
    // None of the refused calls could have closed these connections, so their disappearance is the
    // work of the switch.
    EXPECT_TRUE(eventually([] { return activity("application_name = 'Quorv'") == "0"; }));
    switch_databases(true);
    // Turning the switch on again lifts the refusal but does not reopen anything: the id is
    // unknown until the next connect.
    EXPECT_EQ(rejected("db_execute", execute_args("pg", "postgres", "tab", "SELECT 1")), "Not connected");
}

}  // namespace
}  // namespace db_registry_test
