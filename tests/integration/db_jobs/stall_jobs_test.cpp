// Exports, backups and restores against a server that stops sending in the middle, on PostgreSQL
// and MariaDB: a server whose statement goes quiet after some rows is asked to stop it and the
// same connection goes on; a network that stops carrying the server's bytes (a proxy in between)
// ends the backup and leaves its connection unusable; either way the call ends with the stall's
// sentence, no file that looks whole is left, and progress came while rows did. A transfer that
// takes longer than the stall limit while rows keep coming is not stopped, nor is a statement that
// works silently for longer than the stall limit before its first answer; a statement that never
// answers ends at the first-answer limit.
#include <chrono>
#include <filesystem>
#include <string>

#include "db/conn/stall.hpp"
#include "db/dump/backup.hpp"
#include "db/dump/sources.hpp"
#include "db/export/export.hpp"
#include "db/export/export_file.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "jobs_fixture.hpp"
#include "peers/db_sessions.hpp"
#include "peers/stall_proxy.hpp"

namespace quorv::db::jobs_test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kShortStall{1};
// A stall limit shorter than the silence of a statement that works before it answers, under a
// first-answer limit well above it.
constexpr TransferLimits kShortLimits{kShortStall, std::chrono::seconds{30}};

// What differs between the engines: the session, the statement that waits on the server, and the
// server's view of its running statements.
struct EngineCase {
    const char* name;
    Engine engine;
    // A view whose rows stop coming after its 3000th row, for a long time.
    const char* quiet_view;
    // A view of 600 rows of 1000 bytes that come over about 3 s, 5 ms apart: more than a driver's
    // batch of rows comes in a second.
    const char* slow_view;
    // A statement of a restore script that runs for a long time.
    const char* long_statement;
    // A statement that works for 3 s before it answers.
    const char* late_statement;
    // A query whose 5 rows come only after it sorted them for 3 s.
    const char* late_query;
    // The number of running statements whose text holds "marker_" (the test's own excluded).
    const char* running_markers;
};

const EngineCase kEngines[] = {
    {"postgres", Engine::postgres,
     "CREATE VIEW quiet AS SELECT i AS marker_quiet, repeat('x', 100) AS pad, "
     "CASE WHEN i = 3000 THEN pg_sleep(600)::text END AS s FROM generate_series(1, 10000) AS i",
     "CREATE VIEW slow AS SELECT i, repeat('y', 1000) AS pad, pg_sleep(0.005)::text AS s FROM "
     "generate_series(1, 600) AS i",
     "SELECT pg_sleep(600) AS marker_restore", "SELECT pg_sleep(3)",
     "SELECT i FROM generate_series(1, 5) AS i ORDER BY CASE WHEN i = 1 THEN pg_sleep(3)::text END, i",
     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%marker\\_%' AND pid <> "
     "pg_backend_pid()"},
    {"mariadb", Engine::mariadb,
     "CREATE VIEW quiet AS SELECT seq AS marker_quiet, REPEAT('x', 100) AS pad, "
     "IF(seq = 3000, SLEEP(600), 0) AS s FROM seq_1_to_10000",
     "CREATE VIEW slow AS SELECT seq, REPEAT('y', 1000) AS pad, SLEEP(0.005) AS s FROM seq_1_to_600",
     "SELECT SLEEP(600) AS marker_restore", "SELECT SLEEP(3)",
     "SELECT seq FROM seq_1_to_5 ORDER BY IF(seq = 1, SLEEP(3), 0), seq",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND INFO LIKE "
     "'%marker\\_%' AND ID <> CONNECTION_ID()"},
};

class TransferStall : public JobCase, public ::testing::WithParamInterface<EngineCase> {
  protected:
    void SetUp() override {
        JobCase::SetUp();
        const EngineCase& e = GetParam();
        auto admin = session("", 0);
        ASSERT_TRUE(admin);
        if (e.engine == Engine::postgres) {
            (void)run(fetch_rows(*admin, "DROP DATABASE IF EXISTS stall", 0));
            exec(*admin, {"CREATE DATABASE stall"});
        } else {
            exec(*admin, {"DROP DATABASE IF EXISTS stall", "CREATE DATABASE stall"});
        }
        auto conn = session("stall", 0);
        ASSERT_TRUE(conn);
        exec(*conn, {e.quiet_view, e.slow_view, "CREATE TABLE t (id int PRIMARY KEY, pad varchar(200))"});
        if (e.engine == Engine::postgres)
            exec(*conn, {"INSERT INTO t SELECT i, repeat('z', 150) FROM generate_series(1, 20000) AS i"});
        else
            exec(*conn, {"INSERT INTO t SELECT seq, REPEAT('z', 150) FROM seq_1_to_20000"});
    }

    std::unique_ptr<SqlConn> session(const std::string& database, std::uint16_t port) {
        if (GetParam().engine == Engine::postgres)
            return testpeers::postgres_session(rt_, JobPeers::postgres(),
                                               database.empty() ? "postgres" : database, port);
        auto conn = testpeers::mariadb_session(rt_, JobPeers::mariadb(), database, port);
        // As the registry's connections do: KILL QUERY from a second connection of the same login.
        if (auto* mysql = dynamic_cast<MysqlConn*>(conn.get())) {
            MysqlOptions o;
            o.host = "127.0.0.1";
            o.port = port != 0 ? port : JobPeers::mariadb().port();
            o.user = testpeers::Mariadb::kUser;
            o.tls = MysqlTls::disable;
            o.password = std::string(testpeers::Mariadb::kPassword);
            mysql->set_stopper([o](std::uint64_t thread) -> asio::awaitable<bool> {
                auto second = co_await MysqlConn::connect(o);
                if (!second) co_return false;
                co_return static_cast<bool>(
                    co_await fetch_rows(**second, "KILL QUERY " + std::to_string(thread), 0));
            });
        }
        return conn;
    }

    Result<std::uint64_t> export_table(SqlConn& conn, const std::string& table, const fs::path& path,
                                       TransferLimits limits) {
        ExportSource source;
        source.table = table;
        return export_source(conn, source, path, limits);
    }

    Result<std::uint64_t> export_source(SqlConn& conn, const ExportSource& source, const fs::path& path,
                                        TransferLimits limits) {
        auto file = ExportFile::create(path.string());
        EXPECT_TRUE(file.ok());
        if (!file) return std::move(file).error();
        return run(export_rows(conn, GetParam().engine, source, ExportFormat::csv, *file, limits));
    }

    Result<JobSummary> restore(SqlConn& conn, const std::string& script, bool keep_going, const Job& j,
                               TransferLimits limits) {
        auto work = [](SqlConn& c, Engine e, std::string s, bool k, Job jb, TransferLimits l) -> JobWork {
            co_return co_await run_restore(c, e, s, k, jb, l);
        };
        return run(work(conn, GetParam().engine, script, keep_going, j, limits));
    }

    std::string first_cell(SqlConn& conn, const std::string& sql) {
        const std::vector<std::string> got = rows(conn, sql);
        return got.empty() ? "(none)" : got.front();
    }
};

TEST_P(TransferStall, AnExportWhoseServerGoesQuietIsStoppedOnTheServerAndLeavesNoFile) {
    auto conn = session("stall", 0);
    ASSERT_TRUE(conn);
    const fs::path path = dir_ / "quiet.csv";

    auto exported = export_table(*conn, "quiet", path, kShortLimits);
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.message(), "The server sent nothing for 1 s; the export was stopped.");
    EXPECT_EQ(exported.error().kind.general, Errc::timeout);
    // Thousands of rows had been written, but a CSV cut at a row's end looks whole: it is gone.
    EXPECT_FALSE(fs::exists(path));

    // The server ended the statement, and the same connection goes on.
    ASSERT_TRUE(conn->usable());
    EXPECT_EQ(first_cell(*conn, "SELECT 'next'"), "next");
    auto other = session("stall", 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(first_cell(*other, GetParam().running_markers), "0");
}

TEST_P(TransferStall, AnExportGoesOnPastTheStallLimitWhileRowsKeepComing) {
    auto conn = session("stall", 0);
    ASSERT_TRUE(conn);
    const fs::path path = dir_ / "slow.csv";
    auto exported = export_table(*conn, "slow", path, kShortLimits);
    ASSERT_TRUE(exported.ok()) << exported.message();
    EXPECT_EQ(*exported, 600U);
    EXPECT_TRUE(fs::exists(path));
}

TEST_P(TransferStall, ABackupWhoseNetworkStopsEndsWithTheSentenceAndKeepsTheEarlierFile) {
    testpeers::StallProxy proxy(GetParam().engine == Engine::postgres ? JobPeers::postgres().port()
                                                                      : JobPeers::mariadb().port());
    auto conn = session("stall", proxy.port());
    ASSERT_TRUE(conn);
    const fs::path path = dir_ / "stall.sql";
    write(path, "an earlier backup");
    // The design and a few pages of rows come through, then nothing more.
    proxy.stall_after(512 * 1024);

    JobRecord record;
    const Job j = job(record);
    const EngineCase e = GetParam();
    DumpRequest request{e.engine, "stall",
                        e.engine == Engine::postgres ? std::optional<std::string>("public") : std::nullopt,
                        DumpOptions{std::vector<std::string>{"t"}, true, true, false, false}};
    SqlConn& c = *conn;
    DumpInto dump = [&c, request, j](DumpOutput& out) -> asio::awaitable<Result<JobSummary>> {
        const std::unique_ptr<TableSource> source = dump_table_source();
        co_return co_await write_sql_dump(c, request, *source, out, j, kShortLimits);
    };
    auto work = [](std::string target, DumpInto into) -> JobWork {
        co_return co_await back_up_to_file(std::move(target), "job-1", std::move(into));
    };
    auto outcome = std::make_shared<std::optional<Result<JobSummary>>>();
    auto kept = [](std::shared_ptr<std::optional<Result<JobSummary>>> out, JobWork w) -> JobWork {
        Result<JobSummary> r = co_await std::move(w);
        out->emplace(r);
        co_return r;
    };
    rt_.block_on(run_job(j, kept(outcome, work(path.string(), dump)), {}));
    ASSERT_TRUE(outcome->has_value());
    const Result<JobSummary>& ended = **outcome;
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.message(), "The server sent nothing for 1 s; the backup was stopped.");

    // Rows were copied and told before the stop, then one "failed".
    record.expect_progress_then_one_end("failed");
    bool copying = false;
    for (const std::string& event : record.events)
        copying = copying || event.find("Copying t") != std::string::npos;
    EXPECT_TRUE(copying);
    EXPECT_EQ(read(path), "an earlier backup");
    EXPECT_EQ(files(), std::vector<std::string>{"stall.sql"});

    // The connection that went silent is unusable; a new one works.
    EXPECT_FALSE(conn->usable());
    auto next = session("stall", proxy.port());
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT 'after'"), "after");
}

TEST_P(TransferStall, ARestoreWhoseStatementGetsNoAnswerIsStoppedWhereItWas) {
    auto conn = session("stall", 0);
    ASSERT_TRUE(conn);
    const fs::path path = dir_ / "restore.sql";
    write(path, "CREATE TABLE r (v int);\nINSERT INTO r VALUES (1);\n" +
                    std::string(GetParam().long_statement) + ";\nINSERT INTO r VALUES (2);\n");
    auto text = read_script_file(path.string());
    ASSERT_TRUE(text.ok());
    JobRecord record;
    const Job j = job(record);
    for (const bool keep_going : {false, true}) {
        exec(*conn, {"DROP TABLE IF EXISTS r"});
        record.events.clear();
        auto ended =
            restore(*conn, *text, keep_going, j, TransferLimits{kShortStall, std::chrono::seconds{2}});
        ASSERT_FALSE(ended.ok()) << keep_going;
        EXPECT_EQ(ended.message(),
                  "The server did not answer the statement within 2 s; the restore was stopped.");
        // What ran before stays, nothing after it ran, and the connection goes on.
        ASSERT_TRUE(conn->usable());
        EXPECT_EQ(rows(*conn, "SELECT v FROM r ORDER BY v"), std::vector<std::string>{"1"});
        auto other = session("stall", 0);
        ASSERT_TRUE(other);
        EXPECT_EQ(first_cell(*other, GetParam().running_markers), "0");
    }
}

// An index build or a large ALTER TABLE says nothing until it is done: the stall limit does not
// hold before a statement's first answer.
TEST_P(TransferStall, ARestoreWhoseStatementWorksSilentlyBeforeItAnswersCompletes) {
    auto conn = session("stall", 0);
    ASSERT_TRUE(conn);
    exec(*conn, {"DROP TABLE IF EXISTS r"});
    const std::string script = "CREATE TABLE r (v int);\nINSERT INTO r VALUES (1);\n" +
                               std::string(GetParam().late_statement) + ";\nINSERT INTO r VALUES (2);\n";
    JobRecord record;
    auto ended = restore(*conn, script, false, job(record), kShortLimits);
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_EQ(rows(*conn, "SELECT v FROM r ORDER BY v"), (std::vector<std::string>{"1", "2"}));
}

TEST_P(TransferStall, AQueryExportWhoseQuerySortsSilentlyBeforeItsRowsCompletes) {
    auto conn = session("stall", 0);
    ASSERT_TRUE(conn);
    const fs::path path = dir_ / "late.csv";
    ExportSource source;
    source.query = GetParam().late_query;
    auto exported = export_source(*conn, source, path, kShortLimits);
    ASSERT_TRUE(exported.ok()) << exported.message();
    EXPECT_EQ(*exported, 5U);
    const std::string csv = read(path);
    EXPECT_NE(csv.find('5'), std::string::npos) << csv;
    EXPECT_EQ(first_cell(*conn, "SELECT 'next'"), "next");
}

INSTANTIATE_TEST_SUITE_P(Engines, TransferStall, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorv::db::jobs_test
