// Exporting a million-row query as CSV out of PostgreSQL (not run by CI), the two paths taking
// turns in one run on one server (the PostgreSQL test peer, 127.0.0.1, TLS off for both):
//   - ours: the export's own work (export_rows: the query streamed into the file through the
//     8192-byte buffer, header and CSV quoting included) on a PostgreSQL connection, on the runtime,
//   - psql -X -c "\copy (query) to 'file' csv header", the server's own CSV through psql.
// Prints each run, the medians, the ratio of our rate to psql's (goal: at least 0.5), the file
// sizes, and the peak resident memory of this process (ours) and of psql. Needs root (the server
// runs as the postgres user). Leaves nothing behind: the files go with the program's temporary
// folder, the server stops when the program ends, or gets SIGINT when the program dies.
//   db_bench_export [ROWS] [RUNS]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/export/export.hpp"
#include "db/export/export_file.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/postgres.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace {

using namespace quorv;
using Clock = std::chrono::steady_clock;

std::string sql_for(long rows) {
    return "SELECT g, 'row ' || g::text AS name, g * 2.5 AS amount, now() AS at FROM generate_series(1, " +
           std::to_string(rows) + ") g";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_ours(runtime::Runtime& rt, const db::PgOptions& options, const std::string& sql, long rows,
                const std::string& path) {
    auto conn = rt.block_on(db::PgConn::connect(options));
    if (!conn) {
        std::fprintf(stderr, "connect: %s\n", conn.message().c_str());
        std::exit(1);
    }
    const auto start = Clock::now();
    auto file = db::ExportFile::create(path);
    if (!file) {
        std::fprintf(stderr, "%s\n", file.message().c_str());
        std::exit(1);
    }
    db::ExportSource source;
    source.query = sql;
    auto written =
        rt.block_on(db::export_rows(**conn, db::Engine::postgres, source, db::ExportFormat::csv, *file));
    const double took = seconds_since(start);
    if (!written || static_cast<long>(*written) != rows) {
        std::fprintf(stderr, "our export: %s\n", written ? "short" : written.message().c_str());
        std::exit(1);
    }
    return took;
}

double run_psql(std::uint16_t port, const std::string& sql, const std::string& path) {
    std::vector<std::string> args = {"/usr/bin/psql",
                                     "-X",
                                     "-q",
                                     "-h",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-U",
                                     testpeers::kPgUser,
                                     "-d",
                                     "postgres",
                                     "-c",
                                     "\\copy (" + sql + ") to '" + path + "' csv header"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "LC_ALL=C",
                                         std::string("PGPASSWORD=") + testpeers::kPgPassword,
                                         "PGSSLMODE=disable"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("psql");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = seconds_since(start);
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
    const std::string sql = sql_for(rows);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string ours_path = (folder / ("quorv-export-" + std::to_string(::getpid()) + ".csv")).string();
    const std::string psql_path = (folder / ("psql-export-" + std::to_string(::getpid()) + ".csv")).string();
    runtime::Runtime rt(2);

    std::printf("db export: %ld four-column rows as CSV, %d runs\n", rows, runs);
    std::vector<double> ours, psql;
    long ours_peak = 0;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(run_ours(rt, options, sql, rows, ours_path));
        ours_peak = std::max(ours_peak, peak_kib(RUSAGE_SELF));
        psql.push_back(run_psql(server->port(), sql, psql_path));
        std::printf("run %d: ours %.3f s, psql \\copy %.3f s\n", run + 1, ours.back(), psql.back());
        std::fflush(stdout);
    }
    std::error_code ec;
    const auto ours_bytes = std::filesystem::file_size(ours_path, ec);
    const auto psql_bytes = std::filesystem::file_size(psql_path, ec);
    std::filesystem::remove(ours_path, ec);
    std::filesystem::remove(psql_path, ec);
    const double o = median(ours), p = median(psql);
    std::printf("export median: ours %.3f s (%.0f rows/s), psql \\copy %.3f s\n", o, rows / o, p);
    std::printf("export ratio ours / psql \\copy (rate, goal >= 0.5): %.2f\n", p / o);
    std::printf("export files: ours %llu bytes (CR LF), psql %llu bytes (LF)\n",
                static_cast<unsigned long long>(ours_bytes), static_cast<unsigned long long>(psql_bytes));
    std::printf("export peak RSS: ours %ld KiB (this process), psql %ld KiB\n", ours_peak,
                peak_kib(RUSAGE_CHILDREN));
    return 0;
}
