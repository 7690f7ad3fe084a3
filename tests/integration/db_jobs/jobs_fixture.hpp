// What the backup and restore cases share: the servers (each started once for the program, on
// first use), sessions through the real drivers, a job that records its events, and the backup
// and restore steps as the jobs run them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/conn/sql_conn.hpp"
#include "db/dump/writer.hpp"
#include "db/jobs/job.hpp"
#include "peers/db_servers.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db::jobs_test {

class JobPeers : public testpeers::DbServers<JobPeers> {};

// The events one job sent, as JSON texts, and its one final outcome.
struct JobRecord {
    std::vector<std::string> events;
    // The "kind" of every event, in order.
    std::vector<std::string> kinds() const;
    // The events of kind "progress" come first, then exactly one "done" or "failed".
    void expect_progress_then_one_end(const std::string& end) const;
};

class JobCase : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt_.block_on(std::move(task));
    }
    std::unique_ptr<SqlConn> postgres_session(const std::string& database);
    std::unique_ptr<SqlConn> mariadb_session(const std::string& database);
    // A session on a SQLite file, made empty first when `create`.
    std::unique_ptr<SqlConn> sqlite_session(const std::filesystem::path& file, bool create);

    // Runs every statement of `sql` (one per text), failing the case on an error.
    void exec(SqlConn& conn, const std::vector<std::string>& sql);
    // Every row of `sql`, each row's cells joined by " | " (NULL as "<null>").
    std::vector<std::string> rows(SqlConn& conn, const std::string& sql);

    // A job whose events go into `record`; `stop_after` raises its stop flag once that many events
    // were sent (0: never).
    Job job(JobRecord& record, std::size_t stop_after = 0);

    // The backup job's work: the dump of `request` into `path` through the engine's table source, run
    // to its final event.
    Result<JobSummary> back_up(SqlConn& conn, const DumpRequest& request, const std::filesystem::path& path,
                               JobRecord& record, std::size_t stop_after = 0);
    // The restore job's work on `conn`, run to its final event.
    Result<JobSummary> restore(SqlConn& conn, Engine engine, const std::filesystem::path& path,
                               bool keep_going, JobRecord& record, std::size_t stop_after = 0);

    static std::string read(const std::filesystem::path& path);
    static void write(const std::filesystem::path& path, const std::string& text);
    // The names in the folder, sorted.
    std::vector<std::string> files() const;

    runtime::Runtime rt_{2};
    std::filesystem::path dir_;
};

}  // namespace quorv::db::jobs_test
