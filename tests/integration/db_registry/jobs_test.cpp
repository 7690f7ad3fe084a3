// The job commands through the dispatcher on SQLite files: a backup and a restore answer their job
// id at once and report on "db-job-<id>" until one final event, the job then leaves the table; a
// restore refuses a read-only connection and an unreadable file before any job exists; a cancel
// of an unknown job is no error; a CSV import goes in batches as one job, its file and mapping
// checked before the job exists.
#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/store/store.hpp"
#include "fixture.hpp"
#include "support/temp_home.hpp"

namespace db_registry_test {
namespace {

class JobCommands : public DbRegistryTest {
  protected:
    std::string empty_database(const std::string& name) {
        const std::filesystem::path path = home.data_dir() / name;
        std::ofstream(path).flush();
        return path.string();
    }
    // The payloads of the job's events once its final one arrived.
    std::vector<std::string> job_events(const std::string& job) {
        const std::string name = "db-job-" + job;
        std::vector<std::string> out;
        EXPECT_TRUE(eventually([&] {
            out.clear();
            for (const auto& event : shell->events())
                if (event.name == name) out.push_back(event.payload);
            return !out.empty() && out.back().find(R"("kind":"progress")") == std::string::npos;
        }));
        return out;
    }
    std::size_t running_jobs() {
        return shell->runtime().block_on([](state::AppState& s) -> boost::asio::awaitable<std::size_t> {
            auto locked = co_await s.slot<db::DatabaseSlot>().state.lock();
            co_return locked->open.jobs.size();
        }(*state));
    }
};

TEST_F(JobCommands, BackupThenRestoreReportProgressThenOneEnd) {
    const std::string source = empty_database("source.db");
    connect("s", sqlite_record("s", source));
    execute("s", "main", "tab", "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)");
    execute("s", "main", "tab", "INSERT INTO t (b) VALUES ('x'), ('y''s'), (NULL)");
    const std::string file = (home.data_dir() / "s.sql").string();
    const json::value job = ok("db_backup", R"({"id":"s","database":"main","schema":"ignored","options":{)"
                                            R"("tables":null,"structure":true,"data":true,"views":true,)"
                                            R"("routines":true},"path":)" +
                                                quoted(file) + "}");
    ASSERT_TRUE(job.is_string());
    EXPECT_EQ(job.as_string().size(), 36U);
    const std::vector<std::string> backup = job_events(std::string(job.as_string()));
    ASSERT_GE(backup.size(), 2U);
    EXPECT_EQ(backup.back(), R"({"kind":"done","tables":1,"rows":3,"statements":1,"failed":[]})");
    EXPECT_TRUE(eventually([&] { return running_jobs() == 0; }));

    const std::string target = empty_database("target.db");
    connect("t", sqlite_record("t", target));
    const json::value restore =
        ok("db_restore", R"({"id":"t","database":"main","keepGoing":false,"path":)" + quoted(file) + "}");
    const std::vector<std::string> restored = job_events(std::string(restore.as_string()));
    EXPECT_EQ(restored.back(), R"({"kind":"done","tables":0,"rows":3,"statements":4,"failed":[]})");
    const json::value copied = execute("t", "main", "tab", "SELECT a, b FROM t ORDER BY a");
    EXPECT_EQ(json::serialize(copied.at("results").at(0).at("rows")),
              R"([["1","x"],["2","y's"],["3",null]])");
}

TEST_F(JobCommands, ACsvImportGoesInAsOneJobAndItsFileIsCheckedBeforeAnyJob) {
    const std::string path = empty_database("import.db");
    connect("i", sqlite_record("i", path));
    execute("i", "main", "tab", "CREATE TABLE people (id INTEGER, name TEXT, note TEXT)");
    const std::filesystem::path csv = home.data_dir() / "people.csv";
    std::ofstream(csv) << "id;skip;name\n";
    {
        std::ofstream out(csv, std::ios::app);
        for (int i = 1; i <= 401; ++i) out << i << ";x;name " << i << "\n";
    }
    const auto args = [&](const std::string& file, const std::string& mapping) {
        return R"({"id":"i","database":"main","schema":null,"table":"people","spec":{"path":)" +
               quoted(file) + R"(,"delimiter":";","header":true,"emptyAsNull":true,"mapping":)" + mapping +
               "}}";
    };
    const json::value job = ok("db_import_csv", args(csv.string(), R"(["id",null,"name"])"));
    const std::vector<std::string> events = job_events(std::string(job.as_string()));
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"({"kind":"progress","step":"Importing","done":200,"total":401,"rows":200})",
                          R"({"kind":"progress","step":"Importing","done":400,"total":401,"rows":400})",
                          R"({"kind":"progress","step":"Importing","done":401,"total":401,"rows":401})",
                          R"({"kind":"done","tables":1,"rows":401,"statements":3,"failed":[]})"}));
    const json::value counted =
        execute("i", "main", "tab", "SELECT count(*), max(name), count(note) FROM people");
    EXPECT_EQ(json::serialize(counted.at("results").at(0).at("rows")), R"([["401","name 99","0"]])");
    EXPECT_TRUE(eventually([&] { return running_jobs() == 0; }));

    // The file and the mapping are checked before any job exists.
    const std::string missing = (home.data_dir() / "none.csv").string();
    EXPECT_EQ(rejected("db_import_csv", args(missing, R"(["id"])")),
              "Could not read " + missing + ": No such file or directory");
    EXPECT_EQ(rejected("db_import_csv", args(csv.string(), "[null,null]")), "Map at least one column");
    connect("ro", sqlite_record("ro", path, R"(,"readOnly":true)"));
    EXPECT_EQ(rejected("db_import_csv", R"({"id":"ro","database":"main","schema":null,"table":"people",)"
                                        R"("spec":{"path":"x","delimiter":";","header":true,)"
                                        R"("emptyAsNull":true,"mapping":["id"]}})"),
              "This connection is read-only");
    EXPECT_EQ(running_jobs(), 0U);
}

TEST_F(JobCommands, RefusalsComeBeforeAnyJobAndACancelOfNothingIsNoError) {
    const std::string path = empty_database("ro.db");
    connect("r", sqlite_record("r", path, R"(,"readOnly":true)"));
    const std::string file = (home.data_dir() / "x.sql").string();
    EXPECT_EQ(rejected("db_restore",
                       R"({"id":"r","database":"main","keepGoing":false,"path":)" + quoted(file) + "}"),
              "This connection is read-only");
    connect("w", sqlite_record("w", empty_database("rw.db")));
    EXPECT_EQ(rejected("db_restore",
                       R"({"id":"w","database":"main","keepGoing":false,"path":)" + quoted(file) + "}"),
              "Could not read " + file + ": No such file or directory");
    EXPECT_EQ(rejected("db_restore", R"({"id":"none","database":"main","keepGoing":false,"path":"x"})"),
              "Not connected");
    // A missing option is the argument reader's refusal.
    EXPECT_FALSE(rejected("db_backup",
                          R"({"id":"w","database":"main","options":{"tables":null,"structure":true,)"
                          R"("data":true,"views":true},"path":"x"})")
                     .empty());
    EXPECT_TRUE(ok("db_cancel_job", R"({"job":"never-issued"})").is_null());
    EXPECT_EQ(running_jobs(), 0U);
    // A backup into a folder that does not exist is a failed job, not a refused call.
    const std::string nowhere = (home.data_dir() / "missing" / "b.sql").string();
    const json::value job = ok("db_backup", R"({"id":"w","database":"main","options":{"tables":null,)"
                                            R"("structure":true,"data":true,"views":false,"routines":false},)"
                                            R"("path":)" +
                                                quoted(nowhere) + "}");
    EXPECT_EQ(job_events(std::string(job.as_string())),
              (std::vector<std::string>{R"({"kind":"failed","message":"Could not write )" + nowhere +
                                        R"(: No such file or directory"})"}));
    switch_databases(false);
    EXPECT_EQ(rejected("db_cancel_job", R"({"job":"x"})"), kSwitchOff);
}

}  // namespace
}  // namespace db_registry_test
