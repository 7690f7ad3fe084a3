// The query tab's path (not run by CI): db_execute through the real dispatcher, as the page calls
// it, against each server's command-line client on the same server in the same run. Both sides are
// logged in before the clock: the tab's session is connected first, and the client reads the
// statements from a pipe, started and logged in before the runs (a statement has ended when the
// marker written after it comes back).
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
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A command-line client reading statements from a pipe: started and logged in before any clock
// (its first marker has come back), then each statement is written followed by the client's way of
// printing the marker, and the statement has ended when the marker's line comes back. The rows go
// through the pipe and are dropped here. Every wait has a deadline of its own.
class PipedClient {
  public:
    PipedClient(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::string marker_command)
        : marker_command_(std::move(marker_command)) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            ADD_FAILURE() << "cannot make the client's pipes";
            return;
        }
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
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        run("");
    }
    ~PipedClient() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(20'000);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedClient(const PipedClient&) = delete;
    PipedClient& operator=(const PipedClient&) = delete;

    // Runs one statement (none: only the marker); the seconds until its marker came back, -1 when
    // the client ended or missed the deadline.
    double run(const std::string& statement) {
        if (pid_ <= 0) return -1;
        const auto start = Clock::now();
        const std::string text = (statement.empty() ? "" : statement + ";\n") + marker_command_ + "\n";
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
            if (n <= 0) {
                ADD_FAILURE() << "the client stopped reading";
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        const std::string line = std::string("\n") + kMarker + "\n";
        std::string tail = "\n";
        char buffer[65536];
        while (tail.find(line) == std::string::npos) {
            if (tail.size() > line.size()) tail.erase(0, tail.size() - line.size());
            pollfd p{from_, POLLIN, 0};
            const int left = 600'000 - static_cast<int>(seconds_since(start) * 1000);
            if (left <= 0 || ::poll(&p, 1, left) <= 0) {
                ADD_FAILURE() << "the client did not answer within 600 s";
                return -1;
            }
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) {
                ADD_FAILURE() << "the client ended (login refused?)";
                return -1;
            }
            tail.append(buffer, static_cast<std::size_t>(n));
        }
        return seconds_since(start);
    }

    static constexpr const char* kMarker = "quorv-bench-end";

  private:
    std::string marker_command_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

struct Engine {
    std::string id;
    std::string database;
    std::string sql;
    // The client's command line, reading statements from its standard input.
    std::vector<std::string> tool;
    std::vector<std::string> tool_env;
    // What makes the client print PipedClient::kMarker on a line of its own.
    std::string marker_command;
};

class PagePath : public DbRegistryTest {
  protected:
    Engine postgres() {
        connect("pg", pg_record("pg", Peers::postgres().port(), R"(,"tls":"disable")"));
        const std::string port = std::to_string(Peers::postgres().port());
        return {"pg",
                "postgres",
                "SELECT g, g::text, g * 2.5, now() FROM generate_series(1, " + std::to_string(kRows) + ") g",
                {"/usr/bin/psql", "-X", "-A", "-t", "-q", "-h", "127.0.0.1", "-p", port, "-U",
                 testpeers::kPgUser, "-d", "postgres"},
                {"PATH=/usr/bin:/bin", "LC_ALL=C", std::string("PGPASSWORD=") + testpeers::kPgPassword,
                 "PGSSLMODE=disable"},
                std::string("\\echo ") + PipedClient::kMarker};
    }
    Engine mariadb() {
        connect("m", mariadb_record("m", R"(,"tls":"disable")"));
        const std::string port = std::to_string(Peers::mariadb().port());
        return {
            "m",
            "qt",
            "SELECT seq, CAST(seq AS CHAR), seq * 2.5, NOW() FROM seq_1_to_" + std::to_string(kRows),
            {"/usr/bin/mariadb", "--no-defaults", "--batch", "--quick", "--unbuffered", "--skip-column-names",
             "--skip-ssl", "-h127.0.0.1", "-P" + port, std::string("-u") + testpeers::Mariadb::kUser, "qt"},
            {"PATH=/usr/bin:/bin", "LC_ALL=C", std::string("MYSQL_PWD=") + testpeers::Mariadb::kPassword},
            std::string("SELECT '") + PipedClient::kMarker + "';"};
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
        PipedClient client(e.tool, e.tool_env, e.marker_command);
        for (int run = 0; run < kRuns; ++run) {
            auto [took, answer] = execute_timed(e, 1000);
            ours.push_back(took);
            theirs.push_back(client.run(e.sql + " LIMIT 1000"));
            std::printf(
                "%s first 1000 of %ld rows, run %d: ours %.3f s, client (a pipe, logged in) with LIMIT 1000 "
                "%.3f s\n",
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
        PipedClient client(e.tool, e.tool_env, e.marker_command);
        for (int run = 0; run < kRuns; ++run) {
            auto [took, answer] = execute_timed(e, kRows);
            ours.push_back(took);
            // The back end's peak, before anything here reads the reply.
            if (run == 0) peak = peak_kib(RUSAGE_SELF);
            last = std::move(answer);
            theirs.push_back(client.run(e.sql));
            std::printf(
                "%s whole result, run %d: ours %.3f s to the reply's last byte, client (a pipe, logged in) "
                "%.3f s\n",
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
