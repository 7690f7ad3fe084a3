// Cloud database client throughput: N single-row inserts and N point reads by key through our
// client (one statement per request, as the vault store sends them), against the same work done
// by the database's own JavaScript client (@libsql/hrana-client on Node) on the same sqld in the
// same run, the two taking turns. Prints each run's rates and the median ratios (ours / reference);
// goal: at least 0.8 for both.
//   bench_sync [N=1000] [RUNS=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "peers/process.hpp"
#include "peers/sqld.hpp"
#include "runtime/runtime.hpp"
#include "vault/sync/remote_database.hpp"

namespace {

using namespace quorv;
using Clock = std::chrono::steady_clock;

// Operations per second for one client in one run. Both fields stay 0 until a timed loop has
// finished.
struct Rates {
    double writes = 0;
    double reads = 0;
};

// The conversion to floating-point seconds keeps the fraction: 1000 operations in 250 ms give 1000
// / 0.25 = 4000.
double per_second(int n, Clock::duration d) {
    return n / std::chrono::duration<double>(d).count();
}

// Taking the shared_ptr by value keeps the connection alive in the coroutine frame across each
// co_await.
boost::asio::awaitable<Rates> ours(std::shared_ptr<vault::DbConnection> conn, int n) {
    Rates out;
    // Each run inserts keys from 0 again, so a table kept from the run before would fail on the
    // primary key. This setup comes before the clock starts and isn't counted.
    if (!(co_await conn->execute_batch("DROP TABLE IF EXISTS kv_ours; "
                                       "CREATE TABLE kv_ours (k INTEGER PRIMARY KEY, v TEXT NOT NULL)"))
             .ok())
        throw std::runtime_error("table setup failed");
    auto start = Clock::now();
    // Each insert is awaited before the next is sent, so the rate includes a full round trip per
    // row.
    for (int i = 0; i < n; ++i) {
        vault::DbParams p = vault::params(std::int64_t{i}, "value-" + std::to_string(i));
        auto r = co_await conn->execute("INSERT INTO kv_ours (k, v) VALUES (?, ?)", std::move(p));
        if (!r) throw std::runtime_error(r.message());
    }
    out.writes = per_second(n, Clock::now() - start);
    start = Clock::now();
    for (int i = 0; i < n; ++i) {
        vault::DbParams p = vault::params(std::int64_t{i});
        auto rows = co_await conn->query("SELECT v FROM kv_ours WHERE k = ?", std::move(p));
        // The order matters: the result is tested before it is dereferenced, and the row count
        // before row 0 is read. The check runs inside the timed span.
        if (!rows || rows->size() != 1 || *(*rows)[0].text(0) != "value-" + std::to_string(i))
            throw std::runtime_error("wrong row");
    }
    out.reads = per_second(n, Clock::now() - start);
    co_return out;
}

Rates reference(const testpeers::Sqld& server, int n) {
    // Three levels up from the binary: /a/m/x/bin/sqld gives /a/m.
    const std::string modules = (testpeers::sqld_binary().parent_path().parent_path().parent_path()).string();
    auto result = testpeers::run(
        {"node", QUORV_SYNC_REFERENCE, modules, server.url(), server.make_token(), std::to_string(n)});
    if (result.status != 0) throw std::runtime_error("reference client failed: " + result.output);
    // Parsing starts at the last brace, which skips earlier output but needs the result to be a
    // flat object. With no brace, substr throws and main reports it.
    const auto line = result.output.substr(result.output.rfind('{'));
    const boost::json::object o = boost::json::parse(line).as_object();
    return {o.at("writes_per_s").to_number<double>(), o.at("reads_per_s").to_number<double>()};
}

// Sorts its own copy, so the caller's run order is kept. Needs at least one value; an even count
// takes the upper middle, so {0.7, 0.9} gives 0.9.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (const std::string why = testpeers::sqld_skip_reason(); !why.empty()) {
        std::fprintf(stderr, "bench_sync: %s\n", why.c_str());
        return 1;
    }
    try {
        auto server = testpeers::Sqld::start({.jwt_auth = true});
        // Declared after the server and before the connection, so on scope exit the connection
        // goes first, then the runtime, then the server.
        runtime::Runtime rt{2, 2};
        auto db = vault::sync::open_remote_database(server->url(), server->make_token());
        if (!db) throw std::runtime_error(db.message());
        auto conn = rt.block_on((*db)->connect());
        if (!conn) throw std::runtime_error(conn.message());
        std::vector<double> write_ratio;
        std::vector<double> read_ratio;
        for (int run = 0; run < runs; ++run) {
            const Rates ref = reference(*server, n);
            const Rates mine = rt.block_on(ours(*conn, n));
            write_ratio.push_back(mine.writes / ref.writes);
            read_ratio.push_back(mine.reads / ref.reads);
            std::printf(
                "run %d: writes/s ours %.0f reference %.0f (%.2f)  reads/s ours %.0f reference %.0f (%.2f)\n",
                run + 1, mine.writes, ref.writes, write_ratio.back(), mine.reads, ref.reads,
                read_ratio.back());
        }
        // The goal is only printed: a ratio below it still exits with 0.
        std::printf("median ratio ours/reference: writes %.2f, reads %.2f (goal: at least 0.80)\n",
                    median(write_ratio), median(read_ratio));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
    return 0;
}
