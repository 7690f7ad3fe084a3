/*
 * Runs backup and restore jobs to their end on the fixture's runtime, keeping both the events they
 * emit and the result they finish with. A job built by the fixture writes its events into the
 * caller's record, and the same event sink can set the job's stop flag after a chosen number of
 * events. Backup and restore share one blocking path, so the connection and record passed by
 * reference need to live only until the call returns. Each test gets its own directory, removed at
 * teardown.
 */
#include "jobs_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <fstream>
#include <optional>
#include <sstream>

#include "db/conn/runner.hpp"
#include "db/dump/backup.hpp"
#include "db/dump/restore.hpp"
#include "db/dump/sources.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "db/sqlite/sqlite_conn.hpp"
#include "peers/db_sessions.hpp"

namespace quorv::db::jobs_test {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Registered during static initialisation, so the environment is set up before the first test
// runs. GoogleTest owns and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new JobPeers);

// Passes the outcome on to run_job and leaves a copy in the shared slot, where run_to_end picks it
// up once the job is over.
asio::awaitable<Result<JobSummary>> kept(std::shared_ptr<std::optional<Result<JobSummary>>> out,
                                         JobWork work) {
    Result<JobSummary> outcome = co_await std::move(work);
    out->emplace(outcome);
    co_return outcome;
}

// The double dereference needs a filled slot, so run_job must have awaited the work to its end by
// then.
Result<JobSummary> run_to_end(runtime::Runtime& rt, const Job& job, JobWork work) {
    auto outcome = std::make_shared<std::optional<Result<JobSummary>>>();
    rt.block_on(run_job(job, kept(outcome, std::move(work)), {}));
    return std::move(**outcome);
}

asio::awaitable<Result<JobSummary>> dump_into(SqlConn& conn, DumpRequest request, DumpOutput& out, Job job) {
    // Awaiting here, not handing the awaitable on, keeps the source alive in this frame until the
    // dump ends.
    const std::unique_ptr<TableSource> source = dump_table_source();
    co_return co_await write_sql_dump(conn, request, *source, out, job);
}

}  // namespace

std::vector<std::string> JobRecord::kinds() const {
    std::vector<std::string> out;
    for (const std::string& event : events)
        out.emplace_back(boost::json::parse(event).as_object().at("kind").as_string());
    return out;
}

// A single end event passes too, since the loop then has nothing to check.
void JobRecord::expect_progress_then_one_end(const std::string& end) const {
    const std::vector<std::string> all = kinds();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), end) << events.back();
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], "progress") << events[i];
}

void JobCase::SetUp() {
    // Process id and test name keep parallel runs apart; leftovers under the same name are cleared
    // first.
    dir_ = fs::temp_directory_path() / ("quorv-jobs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void JobCase::TearDown() {
    fs::remove_all(dir_);
}

std::unique_ptr<SqlConn> JobCase::postgres_session(const std::string& database) {
    return testpeers::postgres_session(rt_, JobPeers::postgres(), database);
}

std::unique_ptr<SqlConn> JobCase::mariadb_session(const std::string& database) {
    return testpeers::mariadb_session(rt_, JobPeers::mariadb(), database);
}

std::unique_ptr<SqlConn> JobCase::sqlite_session(const fs::path& file, bool create) {
    // Creating truncates a file that is already there.
    if (create) write(file, "");
    auto conn = rt_.block_on(SqliteConn::open(file.string()));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
    return conn.ok() ? std::move(*conn) : nullptr;
}

void JobCase::exec(SqlConn& conn, const std::vector<std::string>& sql) {
    for (const std::string& statement : sql) {
        auto done = rt_.block_on(fetch_rows(conn, statement, 0));
        // A failure ends only this helper, skipping the remaining statements; the calling test
        // goes on unless it checks for it.
        ASSERT_TRUE(done.ok()) << statement << ": " << done.message();
    }
}

// One line per row: the values 1 and NULL give "1 | <null>", while an empty string stays empty.
std::vector<std::string> JobCase::rows(SqlConn& conn, const std::string& sql) {
    auto done = rt_.block_on(fetch_rows(conn, sql, 100000));
    EXPECT_TRUE(done.ok()) << sql << ": " << (done.ok() ? "" : done.message());
    std::vector<std::string> out;
    if (!done.ok()) return out;
    for (const Row& row : done->rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += " | ";
            line += row[i] ? *row[i] : "<null>";
        }
        out.push_back(std::move(line));
    }
    return out;
}

Job JobCase::job(JobRecord& record, std::size_t stop_after) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    records::EventSink sink = [&record, flag, stop_after](std::string name, std::string payload) {
        EXPECT_TRUE(name.starts_with("db-job-")) << name;
        record.events.push_back(std::move(payload));
        // With stop_after 2 the flag is set as the second event arrives; 0 never stops. Events
        // already in a reused record count as well.
        if (stop_after != 0 && record.events.size() >= stop_after) flag->store(true);
    };
    return Job("job-1", flag, sink);
}

Result<JobSummary> JobCase::back_up(SqlConn& conn, const DumpRequest& request, const fs::path& path,
                                    JobRecord& record, std::size_t stop_after) {
    Job j = job(record, stop_after);
    DumpInto dump = [&conn, request, j](DumpOutput& out) { return dump_into(conn, request, out, j); };
    return run_to_end(rt_, j, back_up_to_file(path.string(), "job-1", dump));
}

Result<JobSummary> JobCase::restore(SqlConn& conn, Engine engine, const fs::path& path, bool keep_going,
                                    JobRecord& record, std::size_t stop_after) {
    // An unreadable script returns before a job exists, so the record stays unchanged.
    Result<std::string> script = read_script_file(path.string());
    if (!script) return std::move(script).error();
    auto text = std::make_shared<std::string>(std::move(*script));
    Job j = job(record, stop_after);
    // The shared text is a parameter, so the coroutine frame keeps it alive while run_restore
    // works on it.
    auto work = [](SqlConn& c, Engine e, std::shared_ptr<std::string> t, bool k, Job jb) -> JobWork {
        co_return co_await run_restore(c, e, *t, k, jb);
    };
    return run_to_end(rt_, j, work(conn, engine, text, keep_going, j));
}

// A missing file reads as an empty string, just like an empty one.
std::string JobCase::read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void JobCase::write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> JobCase::files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so sorting makes the list comparable.
    std::ranges::sort(out);
    return out;
}

}  // namespace quorv::db::jobs_test
