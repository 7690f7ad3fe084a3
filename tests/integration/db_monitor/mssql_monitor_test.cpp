// The monitor on the scripted TDS peer: the session list's rows read (own SPIDs marked, NULLs as
// null), KILL sent for a session's statement and for the whole session (SQL Server has no other
// stop), the killed own session replaced, and the server's refusal of an unknown id answered.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "monitor.hpp"

namespace db_monitor_test {
namespace {

using testpeers::TdsReply;
using testpeers::TdsScriptServer;
namespace tds = testpeers::tds;

// The scripted reply is registered under this text, so it has to stay the same as the statement
// the monitor sends. The LEFT JOIN and OUTER APPLY keep sessions that have no running request:
// their state falls back to the session's own status and their query is NULL.
constexpr const char* kMssqlListQuery =
    "SELECT s.session_id AS id, s.login_name AS usr, DB_NAME(s.database_id) AS db, s.host_name AS client, "
    "COALESCE(r.status, s.status) AS state, DATEDIFF(SECOND, COALESCE(r.start_time, "
    "s.last_request_start_time), SYSDATETIME()) AS secs, t.text AS query FROM sys.dm_exec_sessions s LEFT "
    "JOIN sys.dm_exec_requests r ON r.session_id = s.session_id OUTER APPLY "
    "sys.dm_exec_sql_text(r.sql_handle) t WHERE s.is_user_process = 1 ORDER BY secs DESC";

// Each test starts its own scripted peer and connects to it as "ms", so no SQL Server is needed
// and nothing is skipped. The peer is held by the test and has to live until the disconnect.
class MssqlMonitor : public MonitorTest {
  protected:
    static std::unique_ptr<TdsScriptServer> peer() {
        auto server = TdsScriptServer::start({});
        // The version has two lines on purpose: the server info test expects only the first of
        // them back.
        server->on("SELECT @@VERSION AS v, DB_NAME() AS db, SUSER_SNAME() AS u",
                   TdsReply()
                       .columns({{"v", tds::nvarchar_type(200)},
                                 {"db", tds::nvarchar_type(128)},
                                 {"u", tds::nvarchar_type(128)}})
                       .row({tds::nvarchar("Microsoft SQL Server 2022\nline two"), tds::nvarchar("master"),
                             tds::nvarchar("quorv")})
                       .done(1));
        server->on(
            "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name",
            TdsReply().columns({{"name", tds::nvarchar_type(128)}}).row({tds::nvarchar("master")}).done(1));
        return server;
    }
    // The port is read from the running peer, so the record can only be built after the peer has
    // started.
    static std::string record(const TdsScriptServer& server) {
        return R"({"id":"ms","name":"TDS","engine":"mssql","host":"127.0.0.1","port":)" +
               std::to_string(server.port()) + R"(,"username":"quorv","password":"secret","tls":"disable"})";
    }
    // The session id that `owner` has on master. The kill test compares it before and after to see
    // that the session was replaced.
    std::string spid(const std::string& owner) {
        return first_cell(execute("ms", "master", owner, "SELECT @@SPID"));
    }
};

TEST_F(MssqlMonitor, TheListsRowsAreReadAndOwnSessionsMarked) {
    auto server = peer();
    connect("ms", record(*server));
    // The id must be known before the list's reply is scripted, because the first row has to carry
    // it to be recognised as own.
    const std::string tab = spid("tab");
    // The integer widths here must agree with the values in the rows below: 2 bytes for id, 4 for
    // secs.
    const std::vector<testpeers::TdsColumn> columns = {
        {"id", tds::intn_type(2)},          {"usr", tds::nvarchar_type(128)},
        {"db", tds::nvarchar_type(128)},    {"client", tds::nvarchar_type(128)},
        {"state", tds::nvarchar_type(30)},  {"secs", tds::intn_type(4)},
        {"query", tds::nvarchar_type(4000)}};
    // The first row is the tab's own session with every column set; the second is a foreign
    // session with NULLs. TDS marks a NULL differently by type: nvarchar has a two-byte length,
    // hence null_ushort, and a nullable integer a one-byte length, hence null_bytelen.
    server->on(kMssqlListQuery,
               TdsReply()
                   .columns(columns)
                   .row({tds::intn(std::stoll(tab), 2), tds::nvarchar("quorv"), tds::nvarchar("master"),
                         tds::nvarchar("desk"), tds::nvarchar("running"), tds::intn(12, 4),
                         tds::nvarchar("WAITFOR DELAY '0:01'")})
                   .row({tds::intn(60, 2), tds::nvarchar("sa"), tds::null_ushort(), tds::null_ushort(),
                         tds::nvarchar("sleeping"), tds::null_bytelen(), tds::null_ushort()})
                   .done(2));
    // Comparing the serialized text also fixes the key order and the types: the integer id 60
    // becomes the string "60", while the seconds stay the number 12.
    EXPECT_EQ(json::serialize(ok("db_sessions", R"({"id":"ms"})")),
              R"([{"id":")" + tab +
                  R"(","user":"quorv","database":"master","client":"desk","state":"running","seconds":12,)"
                  R"("query":"WAITFOR DELAY '0:01'","isSelf":true},)"
                  R"({"id":"60","user":"sa","database":null,"client":null,"state":"sleeping","seconds":null,)"
                  R"("query":null,"isSelf":false}])");
    ok("db_disconnect", R"({"id":"ms"})");
}

TEST_F(MssqlMonitor, KillEndsTheSessionEvenForItsStatementAndTheRefusalIsAnswered) {
    auto server = peer();
    // The peer leaves this batch unanswered, so the statement is still running when the kill
    // comes.
    server->stall_on("WAITFOR DELAY '1:00'");
    connect("ms", record(*server));
    const std::string tab = spid("tab");
    auto running = execute_later("ms", "master", "tab", "WAITFOR DELAY '1:00'");
    // Without this wait the KILL could overtake the statement it is meant to end.
    ASSERT_TRUE(server->wait_for_batch("WAITFOR DELAY '1:00'"));
    EXPECT_TRUE(ok("db_kill", kill_args("ms", tab, true)).is_null());
    // The batches are copied after db_kill has answered, so the KILL must already be among them.
    // It is the plain form although onlyQuery was true.
    const auto batches = server->batches();
    EXPECT_NE(std::find(batches.begin(), batches.end(), "KILL " + tab), batches.end());
    ASSERT_EQ(running.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = running.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    // The call resolves instead of being rejected; the failure sits in the result, at index 0 for
    // the only statement.
    EXPECT_EQ(json::parse(answer.json).at("error").at("index"), json::value(0)) << answer.json;
    // The killed session was this application's own: the owner's next call opens a new one.
    EXPECT_NE(spid("tab"), tab);

    // Neither 999 nor -7 is a session here. The negative id also reaches the server, and the
    // server's sentence comes back unchanged.
    EXPECT_EQ(rejected("db_kill", kill_args("ms", "999", false)),
              "Process ID 999 is not an active process ID.");
    EXPECT_EQ(rejected("db_kill", kill_args("ms", "-7", false)),
              "Process ID -7 is not an active process ID.");
    ok("db_disconnect", R"({"id":"ms"})");
}

TEST_F(MssqlMonitor, CompletionAndServerInfoUseTheMetaSession) {
    auto server = peer();
    // The schema argument dbo appears in the statement as the literal N'dbo'. Sorting by table and
    // position keeps a table's rows together, so the two orders rows become one key with the
    // columns id and total.
    server->on(
        "SELECT TABLE_NAME AS t, COLUMN_NAME AS c FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = "
        "N'dbo' ORDER BY TABLE_NAME, ORDINAL_POSITION",
        TdsReply()
            .columns({{"t", tds::nvarchar_type(128)}, {"c", tds::nvarchar_type(128)}})
            .row({tds::nvarchar("orders"), tds::nvarchar("id")})
            .row({tds::nvarchar("orders"), tds::nvarchar("total")})
            .row({tds::nvarchar("people"), tds::nvarchar("name")})
            .done(3));
    connect("ms", record(*server));
    EXPECT_EQ(json::serialize(ok("db_completion", completion_args("ms", "master", "dbo"))),
              R"({"orders":["id","total"],"people":["name"]})");
    EXPECT_EQ(json::serialize(ok("db_server_info", R"({"id":"ms","database":"master"})")),
              R"({"version":"Microsoft SQL Server 2022","currentDatabase":"master","currentUser":"quorv"})");
    ok("db_disconnect", R"({"id":"ms"})");
}

}  // namespace
}  // namespace db_monitor_test
