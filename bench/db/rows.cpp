// Streaming a million four-column rows out of PostgreSQL (not run by CI), the paths taking turns
// in one run on one server (the PostgreSQL test peer, 127.0.0.1, TLS off for every client):
//   - ours: the driver's run() into a sink that counts the converted rows (nothing stored), on the
//     runtime, exactly as the statement runner streams them,
//   - psql -X -A -t -c with its output thrown away (psql turns every row into text too),
//   - a bare libpq loop in single-row mode that touches every value (the library's own cost).
// Prints each run, then the medians, the ratio of our rate to psql's (goal: at least 1.0) and to the
// bare loop's, and the peak resident memory of this process (ours and the bare loop) and of psql.
// Needs root (the server runs as the postgres user). Leaves nothing behind: the server stops and
// its folder goes when the program ends, or gets SIGINT when the program dies.
//   db_bench_rows [ROWS] [RUNS]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counting_sink.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/postgres.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace {

using namespace quorv;
using Clock = std::chrono::steady_clock;

using db_bench::CountingSink;

std::string sql_for(long rows) {
    return "SELECT g, g::text, g * 2.5, now() FROM generate_series(1, " + std::to_string(rows) + ") g";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_ours(runtime::Runtime& rt, const db::PgOptions& options, const std::string& sql, long rows) {
    auto conn = rt.block_on(db::PgConn::connect(options));
    if (!conn) {
        std::fprintf(stderr, "connect: %s\n", conn.message().c_str());
        std::exit(1);
    }
    CountingSink sink;
    const auto start = Clock::now();
    auto ran = rt.block_on((*conn)->run(sql, sink));
    const double took = seconds_since(start);
    if (!ran || static_cast<long>(sink.count) != rows) {
        std::fprintf(stderr, "our run: %s (%llu rows)\n", ran ? "short" : ran.message().c_str(),
                     static_cast<unsigned long long>(sink.count));
        std::exit(1);
    }
    return took;
}

double run_bare(const std::string& conninfo, const std::string& sql, long rows) {
    PGconn* pg = PQconnectdb(conninfo.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::fprintf(stderr, "bare connect: %s\n", PQerrorMessage(pg));
        std::exit(1);
    }
    const auto start = Clock::now();
    PQsendQuery(pg, sql.c_str());
    PQsetSingleRowMode(pg);
    long count = 0;
    std::size_t bytes = 0;
    while (PGresult* r = PQgetResult(pg)) {
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            for (int i = 0; i < PQnfields(r); ++i) bytes += static_cast<std::size_t>(PQgetlength(r, 0, i));
            ++count;
        }
        PQclear(r);
    }
    const double took = seconds_since(start);
    PQfinish(pg);
    if (count != rows) {
        std::fprintf(stderr, "bare loop: %ld rows (%zu bytes)\n", count, bytes);
        std::exit(1);
    }
    return took;
}

double run_psql(std::uint16_t port, const std::string& sql) {
    std::vector<std::string> args = {
        "/usr/bin/psql",    "-X", "-A",       "-t", "-h", "127.0.0.1", "-p", std::to_string(port), "-U",
        testpeers::kPgUser, "-d", "postgres", "-c", sql};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "LC_ALL=C",
                                         std::string("PGPASSWORD=") + testpeers::kPgPassword,
                                         "PGSSLMODE=disable"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("psql");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "psql failed\n");
        std::exit(1);
    }
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string load_average() {
    std::string text = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, f) != nullptr) {
            text = line;
            while (!text.empty() && text.back() == '\n') text.pop_back();
        }
        std::fclose(f);
    }
    return text;
}

long peak_kib(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", reason.c_str());
        return 1;
    }
    auto server = testpeers::PostgresServer::start();
    db::PgOptions options;
    options.host = "127.0.0.1";
    options.port = server->port();
    options.user = testpeers::kPgUser;
    options.dbname = "postgres";
    options.tls = db::PgTlsMode::disable;
    options.password = testpeers::kPgPassword;
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(server->port()) +
                                 " user=" + testpeers::kPgUser +
                                 " dbname=postgres sslmode=disable password=" + testpeers::kPgPassword;
    const std::string sql = sql_for(rows);
    runtime::Runtime rt(2);

    std::printf("db rows: %ld four-column rows, %d runs, load %s\n", rows, runs, load_average().c_str());
    std::vector<double> ours, psql, bare;
    long ours_peak = 0;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(run_ours(rt, options, sql, rows));
        ours_peak = std::max(ours_peak, peak_kib(RUSAGE_SELF));
        psql.push_back(run_psql(server->port(), sql));
        bare.push_back(run_bare(conninfo, sql, rows));
        std::printf("run %d: ours %.3f s, psql %.3f s, bare libpq %.3f s\n", run + 1, ours.back(),
                    psql.back(), bare.back());
        std::fflush(stdout);
    }
    const double o = median(ours), p = median(psql), b = median(bare);
    std::printf("postgres median: ours %.3f s (%.0f rows/s), psql %.3f s, bare libpq %.3f s\n", o, rows / o,
                p, b);
    std::printf("postgres ratio ours / psql (rate, goal >= 1.0): %.2f\n", p / o);
    std::printf("postgres ratio ours / bare libpq (rate): %.2f\n", b / o);
    std::printf("postgres peak RSS: ours %ld KiB (this process), psql %ld KiB\n", ours_peak,
                peak_kib(RUSAGE_CHILDREN));
    return 0;
}
