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
#include <sys/resource.h>

#include <libpq-fe.h>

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
#include "timing.hpp"

namespace {

using namespace quorv;
using db_bench::Clock;
using db_bench::median;
using db_bench::peak_kib;
using db_bench::seconds_since;

using db_bench::CountingSink;

std::string sql_for(long rows) {
    return "SELECT g, g::text, g * 2.5, now() FROM generate_series(1, " + std::to_string(rows) + ") g";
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
    return db_bench::time_psql(port, {"-A", "-t"}, sql, true);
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

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    auto server = db_bench::start_peer();
    const db::PgOptions options = db_bench::peer_options(*server);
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
