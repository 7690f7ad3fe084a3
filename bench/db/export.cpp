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
#include <sys/resource.h>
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
#include "timing.hpp"

namespace {

using namespace quorv;
using db_bench::Clock;
using db_bench::median;
using db_bench::peak_kib;
using db_bench::seconds_since;

std::string sql_for(long rows) {
    return "SELECT g, 'row ' || g::text AS name, g * 2.5 AS amount, now() AS at FROM generate_series(1, " +
           std::to_string(rows) + ") g";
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
    return db_bench::time_psql(port, {"-q"}, "\\copy (" + sql + ") to '" + path + "' csv header", false);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    auto server = db_bench::start_peer();
    const db::PgOptions options = db_bench::peer_options(*server);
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
