// The bounds of a SQL Server session against the scripted TDS peer: a user's statement past its
// time limit is stopped with an ATTENTION, which the server acknowledges with DONE_ATTN, and the
// connection goes on (over a connection TLS carries after the login no ATTENTION is sent, and the
// run is abandoned instead); a call Quorv makes for itself that gets no answer ends within its
// total and leaves the connection closed; an export whose rows stop coming is stopped the same way
// and leaves no file.
#include "db/conn/collector.hpp"
#include "db/conn/limits.hpp"
#include "db/conn/stall.hpp"
#include "db/export/export.hpp"
#include "db/export/export_file.hpp"
#include "mssql_fixture.hpp"
#include "peers/process.hpp"

namespace quorv::db::mssql::test {
namespace {

using testpeers::TdsScriptServer;
using testpeers::TdsTls;
using namespace std::chrono_literals;

class MssqlLimits : public MssqlTest {};

constexpr const char* kStalled = "WAITFOR DELAY '01:00:00'";

TEST_F(MssqlLimits, AStatementPastItsTimeLimitIsStoppedWithAnAttention) {
    struct Case {
        const char* name;
        TdsTls tls;
        Encryption encryption;
        // An ATTENTION goes out, and the connection stays in step.
        bool stopped;
    };
    for (const Case& c : {Case{"in the clear", TdsTls::none, Encryption::prefer, true},
                          Case{"TLS for the login alone", TdsTls::login_only, Encryption::prefer, true},
                          Case{"TLS throughout", TdsTls::required, Encryption::require, false}}) {
        SCOPED_TRACE(c.name);
        auto server = TdsScriptServer::start({.tls = c.tls});
        server->stall_on(kStalled);
        auto made = connect_to(peer_settings(*server, c.encryption));
        ASSERT_TRUE(made.ok()) << made.message();
        SqlConn& conn = **made;

        ResultCollector collector(10);
        auto ran = rt.block_on(run_within(conn, kStalled, collector, 1s));
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.message(), statement_limit_text(1s));
        EXPECT_TRUE(collector.results().empty());
        EXPECT_EQ(server->attentions(), c.stopped ? 1U : 0U);
        EXPECT_EQ(conn.usable(), c.stopped);
        if (c.stopped) {
            // The acknowledgement was read: the next batch gets its own answer.
            auto next = rt.block_on(fetch_rows(conn, "SELECT @@SPID", 1));
            ASSERT_TRUE(next.ok()) << next.message();
            ASSERT_EQ(next->rows.size(), 1U);
            EXPECT_EQ(*next->rows[0][0], "51");
        }
    }
}

TEST_F(MssqlLimits, ACatalogueReadThatGetsNoAnswerEndsWithinItsTotal) {
    auto server = TdsScriptServer::start();
    const std::string listing = "SELECT name FROM sys.databases ORDER BY name";
    server->stall_on(listing);
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);

    auto listed = rt.block_on(within_call_limit(run_statements(*conn, listing, 100), 1s));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.message(), "The server did not answer within 1 s.");
    EXPECT_EQ(listed.error().kind.general, Errc::timeout);
    // Cut off in the middle of its reply, the connection is closed rather than used again.
    EXPECT_FALSE(conn->usable());
    auto again = run(*conn, "SELECT @@SPID");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "The connection to SQL Server was lost");
}

TEST_F(MssqlLimits, AnExportWhoseRowsStopComingIsStoppedWithAnAttentionAndLeavesNoFile) {
    auto server = TdsScriptServer::start();
    server->stall_on("SELECT * FROM [t]");
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    testpeers::TempDir dir("quorv-mssql-export");
    const auto path = dir.path() / "t.csv";
    auto file = ExportFile::create(path.string());
    ASSERT_TRUE(file.ok());
    ExportSource source;
    source.table = "[t]";

    // The scripted server sends nothing for the statement: the first-answer limit passes.
    auto exported = rt.block_on(
        export_rows(*conn, Engine::mssql, source, ExportFormat::csv, *file, TransferLimits{1s, 1s}));
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.message(),
              "The server did not answer the statement within 1 s; the export was stopped.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server->attentions(), 1U);
    EXPECT_TRUE(conn->usable());
    auto next = rt.block_on(fetch_rows(*conn, "SELECT @@SPID", 1));
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(next->rows.size(), 1U);
}

}  // namespace
}  // namespace quorv::db::mssql::test
