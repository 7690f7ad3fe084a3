// The query tab's path (not run by CI): db_execute through the real dispatcher, as the page calls
// it, against each server's command-line client on the same server in the same run.
//   - first rows: the tab's maxRows 1000 on a BENCH_ROWS-row SELECT against the client with
//     LIMIT 1000 (goal: our rate at least 1.0x),
//   - whole result: maxRows BENCH_ROWS, the time until the reply's last byte is written (the reply
//     is cut at its byte cap, db::kExecuteReplyBytes), against the client reading every row (psql
//     on a pipe; both logged in before the clock),
//   - the same whole result through the former path (the rows kept as records, then written as
//     JSON), for the peak memory beside the reply's size.
// Each case prints its runs, medians and ratio, the reply's size and this process's peak resident
// memory; scripts/bench-db.sh runs each case in a process of its own (BENCH_ENGINES=page), since
// the peak is the process's high-water mark. Knobs: BENCH_ROWS (1000000), BENCH_RUNS (3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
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

// psql started on a pipe and logged in (a first query answered) before any clock starts; each
// timed query is written to its standard input with an end mark after it, and the time runs until
// the mark comes back on its output, every row of the result read before it.
class PipedPsql {
  public:
    explicit PipedPsql(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (spawned != 0) throw std::runtime_error("psql did not start");
        ask("SELECT 1;");
    }
    ~PipedPsql() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    PipedPsql(const PipedPsql&) = delete;
    PipedPsql& operator=(const PipedPsql&) = delete;

    // Sends `sql` and reads until the end mark after its result; the bytes of output before it.
    std::size_t ask(const std::string& sql) {
        const std::string request = sql + "\n\\echo " + kMark + "\n";
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::write(to_, request.data() + sent, request.size() - sent);
            if (n <= 0) throw std::runtime_error("psql's input closed");
            sent += static_cast<std::size_t>(n);
        }
        const std::string tail = std::string(kMark) + "\n";
        std::string last;
        std::size_t bytes = 0;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(from_, buffer.data(), buffer.size());
            if (n <= 0) throw std::runtime_error("psql's output ended before the end mark");
            bytes += static_cast<std::size_t>(n);
            last.append(buffer.data(), static_cast<std::size_t>(n));
            if (last.size() > 4096) last.erase(0, last.size() - 4096);
            if (last.ends_with(tail)) return bytes - tail.size();
        }
    }

  private:
    static constexpr const char* kMark = "__quorv_bench_end__";
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

struct Engine {
    std::string id;
    std::string database;
    std::string sql;
    // The client's command line for `sql`.
    std::function<std::vector<std::string>(const std::string& sql)> tool;
    std::vector<std::string> tool_env;
    // The whole result's client reads from a pipe, logged in before the clock (tool("") starts it).
    bool piped = false;
};

class PagePath : public DbRegistryTest {
  protected:
    Engine postgres() {
        connect("pg", pg_record("pg", Peers::postgres().port(), R"(,"tls":"disable")"));
        const std::string port = std::to_string(Peers::postgres().port());
        return {"pg",
                "postgres",
                "SELECT g, g::text, g * 2.5, now() FROM generate_series(1, " + std::to_string(kRows) + ") g",
                // Without a text the client reads its statements from standard input.
                [port](const std::string& sql) {
                    std::vector<std::string> argv{
                        "/usr/bin/psql",    "-X", "-A",      "-t", "-h", "127.0.0.1", "-p", port, "-U",
                        testpeers::kPgUser, "-d", "postgres"};
                    if (!sql.empty()) argv.insert(argv.end(), {"-c", sql});
                    return argv;
                },
                {"PATH=/usr/bin:/bin", "LC_ALL=C", std::string("PGPASSWORD=") + testpeers::kPgPassword,
                 "PGSSLMODE=disable"},
                true};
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
        // Both log in before the clock: the tab's session is opened by a first statement, and psql
        // (PostgreSQL) answers a first query on its pipe.
        execute_timed(e, 1);
        std::unique_ptr<PipedPsql> psql;
        if (e.piped) psql = std::make_unique<PipedPsql>(e.tool(""), e.tool_env);
        for (int run = 0; run < kRuns; ++run) {
            auto [took, answer] = execute_timed(e, kRows);
            ours.push_back(took);
            // The back end's peak, before anything here reads the reply.
            if (run == 0) peak = peak_kib(RUSAGE_SELF);
            last = std::move(answer);
            if (psql) {
                const auto start = Clock::now();
                psql->ask(e.sql + ";");
                theirs.push_back(seconds_since(start));
            } else {
                theirs.push_back(time_tool(e.tool(e.sql), e.tool_env));
            }
            std::printf("%s whole result, run %d: ours %.3f s to the reply's last byte, client%s %.3f s\n",
                        e.id.c_str(), run + 1, ours.back(), psql ? " (psql on a pipe, logged in)" : "",
                        theirs.back());
        }
        const auto [ours_min, ours_max] = std::minmax_element(ours.begin(), ours.end());
        const auto [theirs_min, theirs_max] = std::minmax_element(theirs.begin(), theirs.end());
        std::printf("%s whole result spread: ours %.3f-%.3f s, client %.3f-%.3f s\n", e.id.c_str(), *ours_min,
                    *ours_max, *theirs_min, *theirs_max);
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
