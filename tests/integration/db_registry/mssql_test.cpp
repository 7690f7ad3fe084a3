// SQL Server through the commands against the scripted TDS peer: the connect answer (the
// catalogue's queries scripted), the encryption each TLS mode asks for, a session per owner with
// its SPID, the runner's cases of a batch, and KILL of a stalled batch ending that session.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "fixture.hpp"

namespace db_registry_test {
namespace {

using testpeers::TdsReply;
using testpeers::TdsScriptServer;
namespace tds = testpeers::tds;

// Holds no state: each test starts its own peer and passes it to record(), which writes the peer's
// port into the connection JSON. Two peers can therefore serve one test under the same connection
// id.
class MssqlCommands : public DbRegistryTest {
  protected:
    // A peer that answers the server facts and the database list as a server would.
    static std::unique_ptr<TdsScriptServer> peer(testpeers::TdsTls tls = testpeers::TdsTls::none) {
        auto server = TdsScriptServer::start({.tls = tls});
        // The script is keyed by the text of the query. The version has two lines on purpose: the
        // connect answer is expected to hold just "Microsoft SQL Server 2022", the part before the
        // line break.
        server->on("SELECT @@VERSION AS v, DB_NAME() AS db, SUSER_SNAME() AS u",
                   TdsReply()
                       .columns({{"v", tds::nvarchar_type(200)},
                                 {"db", tds::nvarchar_type(128)},
                                 {"u", tds::nvarchar_type(128)}})
                       .row({tds::nvarchar("Microsoft SQL Server 2022\nline two"), tds::nvarchar("master"),
                             tds::nvarchar("quorv")})
                       .done(1));
        server->on("SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name",
                   TdsReply()
                       .columns({{"name", tds::nvarchar_type(128)}})
                       .row({tds::nvarchar("master")})
                       .row({tds::nvarchar("sales")})
                       .done(2));
        return server;
    }
    // `fields` is spliced in as raw JSON after the TLS mode, so a non-empty value has to start
    // with a comma. The default password is added only when `fields` holds no "password" key, so a
    // test can replace it without writing the key twice.
    static std::string record(const TdsScriptServer& server, const std::string& fields = "",
                              const std::string& tls = "disable") {
        return R"({"id":"ms","name":"TDS","engine":"mssql","host":"127.0.0.1","port":)" +
               std::to_string(server.port()) + R"(,"username":"quorv","tls":)" + quoted(tls) + fields +
               (fields.find("\"password\"") == std::string::npos ? R"(,"password":"secret")" : "") + "}";
    }
};

TEST_F(MssqlCommands, ConnectAnswersTheServerAndTheEncryptionFollowsTheMode) {
    auto server = peer();
    const json::value detected = connect("ms", record(*server));
    // Comparing the serialized text also pins the order of the keys and shows that no other key is
    // there.
    EXPECT_EQ(json::serialize(detected),
              R"({"engine":"mssql","databases":["master","sales"],"defaultDatabase":"master",)"
              R"("server":{"version":"Microsoft SQL Server 2022","currentDatabase":"master",)"
              R"("currentUser":"quorv"}})");
    ok("db_disconnect", R"({"id":"ms"})");
    ASSERT_FALSE(server->logins().empty());
    EXPECT_EQ(server->logins().front().database, "master");
    EXPECT_EQ(server->logins().front().app_name, "Quorv");
    // record() defaults to "disable", and this is the value that mode sends; the loop below
    // expects 1 and 3 for the other two.
    EXPECT_EQ(server->logins().front().encryption, 2);

    auto offered = peer(testpeers::TdsTls::offered);
    // (mode, pre-login encryption sent, login through TLS)
    const std::tuple<const char*, int, bool> cases[] = {{"prefer", 1, true}, {"require", 3, true}};
    // Both modes log in to the same peer, so the newest login is read with back(); front() would
    // give the "prefer" login in both rounds.
    for (const auto& [mode, sent, tls] : cases) {
        connect("ms", record(*offered, R"(,"database":"sales")", mode));
        ok("db_disconnect", R"({"id":"ms"})");
        ASSERT_FALSE(offered->logins().empty());
        const auto login = offered->logins().back();
        EXPECT_EQ(login.encryption, sent) << mode;
        EXPECT_EQ(login.tls, tls) << mode;
        EXPECT_EQ(login.database, "sales") << mode;
    }
    // Only the presence of a refusal text is checked, not its wording.
    EXPECT_EQ(connect_refused("ms", record(*server, R"(,"password":"wrong")")).empty(), false);
}

TEST_F(MssqlCommands, OwnersHaveTheirOwnSessionsAndABatchGivesEveryResult) {
    auto server = peer();
    // One reply carries two result sets: the first ends with done(2, true) and the second follows
    // it, ending with a plain done.
    TdsReply two;
    two.columns({{"a", tds::intn_type(4)}}).row({tds::intn(1, 4)}).row({tds::intn(2, 4)}).done(2, true);
    two.columns({{"b", tds::nvarchar_type(10)}}).row({tds::nvarchar("x")}).done(1);
    server->on("SELECT a FROM t; SELECT b FROM u", two);
    // The count 3 comes twice, in the procedure's done and in the final one. The expected
    // rowsAffected is 3, so the two must not be added up to 6.
    server->on("UPDATE t SET a = 1", TdsReply().done_in_proc(3).done(3));
    // The production flag is what makes the UPDATE below ask for confirmation first.
    connect("ms", record(*server, R"(,"production":true)"));
    const std::string tab = first_cell(execute("ms", "master", "tab", "SELECT @@SPID"));
    EXPECT_NE(first_cell(execute("ms", "master", "other", "SELECT @@SPID")), tab);
    // With a limit of one row the first result (rows 1 and 2) is cut and marked truncated, yet the
    // runner has to read past the dropped row to deliver the second result.
    const json::value both =
        execute("ms", "master", "tab", "SELECT a FROM t; SELECT b FROM u", false, R"(,"maxRows":1)");
    ASSERT_EQ(both.at("results").as_array().size(), 2u);
    EXPECT_EQ(both.at("results").at(0).at("truncated"), json::value(true));
    EXPECT_EQ(both.at("results").at(1).at("rows").at(0).at(0), json::value("x"));
    // Without the confirming argument the answer is only a question; the same call with true then
    // runs the statement.
    EXPECT_EQ(execute("ms", "master", "tab", "UPDATE t SET a = 1").at("status"), json::value("confirm"));
    const json::value updated = execute("ms", "master", "tab", "UPDATE t SET a = 1", true);
    EXPECT_EQ(updated.at("results").at(0).at("rowsAffected"), json::value(3));
    ok("db_disconnect", R"({"id":"ms"})");
}

TEST_F(MssqlCommands, CancelKillsTheSessionAndTheOwnersNextCallOpensANewOne) {
    auto server = peer();
    // Has to be scripted before the batch is sent, so that the batch is still running when the
    // cancel comes.
    server->stall_on("WAITFOR DELAY '1:00'");
    connect("ms", record(*server));
    // Opens the owner's session and notes its SPID, which the KILL text is compared with later.
    const std::string before = first_cell(execute("ms", "master", "tab", "SELECT @@SPID"));
    auto running = execute_later("ms", "master", "tab", "WAITFOR DELAY '1:00'");
    // execute_later returns before the answer, so without this wait the cancel could overtake the
    // batch.
    ASSERT_TRUE(server->wait_for_batch("WAITFOR DELAY '1:00'"));
    EXPECT_TRUE(ok("db_cancel", session_args("ms", "master", "tab")).is_null());
    const auto batches = server->batches();
    EXPECT_NE(std::find(batches.begin(), batches.end(), "KILL " + before), batches.end());
    // The bounded wait makes a batch that never ends fail the test; get() alone would block.
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    // The killed batch still resolves: its failure is reported inside the answer, at index 0, the
    // batch's only statement.
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(json::parse(answer.json).at("error").at("index"), json::value(0)) << answer.json;
    EXPECT_NE(first_cell(execute("ms", "master", "tab", "SELECT @@SPID")), before);
    // An idle session is killed and replaced the same way.
    const std::string idle = first_cell(execute("ms", "master", "tab", "SELECT @@SPID"));
    EXPECT_TRUE(ok("db_cancel", session_args("ms", "master", "tab")).is_null());
    EXPECT_NE(first_cell(execute("ms", "master", "tab", "SELECT @@SPID")), idle);
    ok("db_disconnect", R"({"id":"ms"})");
}

}  // namespace
}  // namespace db_registry_test
