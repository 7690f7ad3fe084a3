// The query tab's path (not run by CI): db_execute through the real dispatcher, as the page calls
// it, against each server's command-line client on the same server in the same run.
//   - first rows: the tab's maxRows 1000 on a BENCH_ROWS-row SELECT against the client with
//     LIMIT 1000 (goal: our rate at least 1.0x),
//   - whole result: maxRows BENCH_ROWS, the time until the reply's last byte is written (the reply
//     is cut at its byte cap, db::kExecuteReplyBytes), against the client reading every row,
//   - the same whole result through the former path (the rows kept as records, then written as
//     JSON), for the peak memory beside the reply's size.
// Each case prints its runs, medians and ratio, the reply's size and this process's peak resident
// memory; scripts/bench-db.sh runs each case in a process of its own (BENCH_ENGINES=page), since
// the peak is the process's high-water mark. Knobs: BENCH_ROWS (1000000), BENCH_RUNS (3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "db/conn/runner.hpp"
#include "db/registry/sessions.hpp"
#include "db/replies.hpp"
#include "db/store/store.hpp"
#include "fixture.hpp"
#include "records/records.hpp"
#include "timing.hpp"

namespace db_registry_test {
namespace {

using quorv::db_bench::Clock;
using quorv::db_bench::median;
using quorv::db_bench::peak_kib;
using quorv::db_bench::seconds_since;

long knob(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

const long kRows = knob("BENCH_ROWS", 1'000'000);
const int kRuns = static_cast<int>(knob("BENCH_RUNS", 3));

// This process's resident memory now, in KiB.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

// Runs argv with its output thrown away, in the environment `env`; the seconds it took.
double time_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
    return took;
}

struct Engine {
    std::string id;
    std::string database;
    std::string sql;
    // The client's command line for `sql`.
    std::function<std::vector<std::string>(const std::string& sql)> tool;
    std::vector<std::string> tool_env;
};

class PagePath : public DbRegistryTest {
  protected:
    Engine postgres() {
        connect("pg", pg_record("pg", Peers::postgres().port(), R"(,"tls":"disable")"));
        const std::string port = std::to_string(Peers::postgres().port());
        return {"pg",
                "postgres",
                "SELECT g, g::text, g * 2.5, now() FROM generate_series(1, " + std::to_string(kRows) + ") g",
                [port](const std::string& sql) {
                    return std::vector<std::string>{
                        "/usr/bin/psql",    "-X", "-A",       "-t", "-h", "127.0.0.1", "-p", port, "-U",
                        testpeers::kPgUser, "-d", "postgres", "-c", sql};
                },
                {"PATH=/usr/bin:/bin", "LC_ALL=C", std::string("PGPASSWORD=") + testpeers::kPgPassword,
                 "PGSSLMODE=disable"}};
    }
    Engine mariadb() {
        connect("m", mariadb_record("m", R"(,"tls":"disable")"));
        const std::string port = std::to_string(Peers::mariadb().port());
        return {"m",
                "qt",
                "SELECT seq, CAST(seq AS CHAR), seq * 2.5, NOW() FROM seq_1_to_" + std::to_string(kRows),
                [port](const std::string& sql) {
                    return std::vector<std::string>{"/usr/bin/mariadb",
                                                    "--no-defaults",
                                                    "--batch",
                                                    "--quick",
                                                    "--skip-ssl",
                                                    "-h127.0.0.1",
                                                    "-P" + port,
                                                    std::string("-u") + testpeers::Mariadb::kUser,
                                                    std::string("-p") + testpeers::Mariadb::kPassword,
                                                    "-e",
                                                    sql,
                                                    "qt"};
                },
                {"PATH=/usr/bin:/bin", "LC_ALL=C"}};
    }

    // One db_execute on the tab's session; the seconds until its answer, and the answer.
    std::pair<double, test::Answer> execute_timed(const Engine& e, long max_rows) {
        const std::string args =
            execute_args(e.id, e.database, "tab", e.sql, false, ",\"maxRows\":" + std::to_string(max_rows));
        const auto start = Clock::now();
        test::Answer answer = shell->call("db_execute", args);
        const double took = seconds_since(start);
        EXPECT_TRUE(answer.resolved) << answer.json.substr(0, 500);
        return {took, std::move(answer)};
    }

    void first_rows(const Engine& e) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            auto [took, answer] = execute_timed(e, 1000);
            ours.push_back(took);
            theirs.push_back(time_tool(e.tool(e.sql + " LIMIT 1000"), e.tool_env));
            std::printf("%s first 1000 of %ld rows, run %d: ours %.3f s, client with LIMIT 1000 %.3f s\n",
                        e.id.c_str(), kRows, run + 1, ours.back(), theirs.back());
        }
        std::printf(
            "%s first rows median: ours %.3f s, client %.3f s, ratio client / ours (goal >= 1.0): %.2f\n",
            e.id.c_str(), median(ours), median(theirs), median(theirs) / median(ours));
        std::printf("%s first rows peak RSS: %ld KiB\n", e.id.c_str(), peak_kib(RUSAGE_SELF));
    }

    void whole_result(const Engine& e) {
        const long before = resident_kib();
        std::vector<double> ours, theirs;
        long peak = 0;
        test::Answer last;
        for (int run = 0; run < kRuns; ++run) {
            auto [took, answer] = execute_timed(e, kRows);
            ours.push_back(took);
            // The back end's peak, before anything here reads the reply.
            if (run == 0) peak = peak_kib(RUSAGE_SELF);
            last = std::move(answer);
            theirs.push_back(time_tool(e.tool(e.sql), e.tool_env));
            std::printf("%s whole result, run %d: ours %.3f s to the reply's last byte, client %.3f s\n",
                        e.id.c_str(), run + 1, ours.back(), theirs.back());
        }
        const auto reply = boost::json::parse(last.json);
        const std::size_t rows = reply.at("results").at(0).at("rows").as_array().size();
        const bool truncated = reply.at("results").at(0).at("truncated").as_bool();
        std::printf("%s whole result median: ours %.3f s, client %.3f s, ratio client / ours: %.2f\n",
                    e.id.c_str(), median(ours), median(theirs), median(theirs) / median(ours));
        std::printf(
            "%s reply: %zu bytes, %zu of %ld rows%s; peak RSS %ld KiB, %ld KiB before the first run\n",
            e.id.c_str(), last.json.size(), rows, kRows, truncated ? ", truncated at the byte cap" : "", peak,
            before);
    }

    // The former path: every row kept as a record under the row cap, then the reply written whole.
    void whole_result_as_records(const Engine& e) {
        const long before = resident_kib();
        const auto start = Clock::now();
        const std::size_t bytes = shell->runtime().block_on([&]() -> boost::asio::awaitable<std::size_t> {
            std::shared_ptr<db::OpenDatabase> entry;
            {
                auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
                entry = *db::lookup_sql_database(open->open, e.id);
            }
            auto session = co_await db::open_sql_connection(*entry, e.database, "tab");
            auto conn = co_await (*session)->conn.lock();
            auto ran = co_await db::run_statements(**conn, e.sql, static_cast<std::uint64_t>(kRows));
            db::execute_reply::Done done;
            for (auto& result : *ran) done.results.push_back(std::move(result));
            const std::string reply = records::to_json(db::ExecuteReply{std::move(done)});
            co_return reply.size();
        }());
        std::printf("%s whole result as records: %.3f s, reply %zu bytes; peak RSS %ld KiB, %ld KiB before\n",
                    e.id.c_str(), seconds_since(start), bytes, peak_kib(RUSAGE_SELF), before);
    }
};

TEST_F(PagePath, PostgresFirstRows) {
    first_rows(postgres());
}
TEST_F(PagePath, PostgresWholeResult) {
    whole_result(postgres());
}
TEST_F(PagePath, PostgresWholeResultAsRecords) {
    whole_result_as_records(postgres());
}
TEST_F(PagePath, MariadbFirstRows) {
    first_rows(mariadb());
}
TEST_F(PagePath, MariadbWholeResult) {
    whole_result(mariadb());
}
TEST_F(PagePath, MariadbWholeResultAsRecords) {
    whole_result_as_records(mariadb());
}

}  // namespace
}  // namespace db_registry_test
