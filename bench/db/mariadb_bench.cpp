// Streaming a million four-column rows from MariaDB: our driver (every value converted to its cell
// text and handed to a counting sink in batches) against `mariadb --batch --quick -e` (which turns
// every row into text too) and a bare blocking Connector/C loop, on the same server in the same
// run. Each contender runs in a child process of its own, so that its peak RSS is its own.
//   db_bench_mariadb [runs]           starts a server, prints each run and the medians
//   db_bench_mariadb runner PORT      (child) our driver
//   db_bench_mariadb bare PORT        (child) the bare library loop
#include <mysql.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "counting_sink.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "peers/mariadb.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace {

using namespace quorv;
// The query for `rows` rows (MariaDB's sequence engine).
std::string query_of(long rows) {
    return "SELECT seq, seq, seq*2.5, NOW() FROM seq_1_to_" + std::to_string(rows);
}

using db_bench::CountingSink;

int run_ours(std::uint16_t port, long rows) {
    runtime::Runtime rt{2};
    return rt.block_on([port, rows]() -> boost::asio::awaitable<int> {
        // Named first: GCC 12 destroys a braced temporary of a co_await expression twice.
        db::MysqlOptions options{.host = "127.0.0.1",
                                 .port = port,
                                 .user = testpeers::Mariadb::kUser,
                                 .tls = db::MysqlTls::disable,
                                 .password = std::string(testpeers::Mariadb::kPassword),
                                 .database = std::string("qt")};
        auto conn = co_await db::MysqlConn::connect(std::move(options));
        if (!conn) {
            std::fprintf(stderr, "%s\n", conn.error().message.c_str());
            co_return 1;
        }
        CountingSink sink;
        auto ran = co_await (*conn)->run(query_of(rows), sink);
        if (!ran) {
            std::fprintf(stderr, "%s\n", ran.error().message.c_str());
            co_return 1;
        }
        std::printf("%llu rows, %llu bytes\n", static_cast<unsigned long long>(sink.count),
                    static_cast<unsigned long long>(sink.bytes));
        co_return static_cast<long>(sink.count) == rows ? 0 : 1;
    }());
}

int run_bare(std::uint16_t port, long rows) {
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql_real_connect(mysql, "127.0.0.1", testpeers::Mariadb::kUser, testpeers::Mariadb::kPassword, "qt",
                           port, nullptr, 0) == nullptr ||
        mysql_query(mysql, query_of(rows).c_str()) != 0) {
        std::fprintf(stderr, "%s\n", mysql_error(mysql));
        return 1;
    }
    MYSQL_RES* result = mysql_use_result(mysql);
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    const unsigned width = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned i = 0; i < width; ++i) bytes += row[i] != nullptr ? lengths[i] : 0;
        ++count;
    }
    mysql_free_result(result);
    mysql_close(mysql);
    std::printf("%llu rows, %llu bytes\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(bytes));
    return static_cast<long>(count) == rows ? 0 : 1;
}

struct Timed {
    double seconds = 0;
    long peak_kib = 0;
};

// Runs argv with its output thrown away (the tool still writes every row), timing it.
// `running` holds its pid meanwhile, so that an interrupt stops it along with the server.
Timed timed(const std::vector<std::string>& argv, std::atomic<pid_t>& running) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    running = pid;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    running = -1;
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return {took, usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int bench(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        return bench(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

int bench(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "runner")
        return run_ours(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "bare")
        return run_bare(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atol(argv[3]));
    // The same arguments as the PostgreSQL half: rows, then runs.
    const long rows = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // SIGINT and SIGTERM are taken by one thread, which stops the contender and the server by
    // their pids before leaving: the benchmark leaves nothing running.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::atomic<pid_t> server_pid{-1};
    std::atomic<pid_t> running{-1};
    std::thread([&stop_signals, &server_pid, &running] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        for (pid_t pid : {running.load(), server_pid.load()}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::_Exit(130);
    }).detach();
    auto server = testpeers::Mariadb::start({.tls = false});
    server_pid = server->pid();
    const std::string port = std::to_string(server->port());
    const std::string self = "/proc/self/exe";
    char exe[4096] = {};
    const auto len = ::readlink(self.c_str(), exe, sizeof exe - 1);
    const std::string program(exe, len > 0 ? static_cast<std::size_t>(len) : 0);
    const std::vector<std::string> tool{"/usr/bin/mariadb",
                                        "--no-defaults",
                                        "--batch",
                                        "--quick",
                                        "-h127.0.0.1",
                                        "-P" + port,
                                        std::string("-u") + testpeers::Mariadb::kUser,
                                        std::string("-p") + testpeers::Mariadb::kPassword,
                                        "-e",
                                        query_of(rows),
                                        "qt"};
    std::vector<double> ours, theirs, bare;
    long ours_rss = 0, theirs_rss = 0, bare_rss = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t = timed(tool, running);
        const auto o = timed({program, "runner", port, std::to_string(rows)}, running);
        const auto b = timed({program, "bare", port, std::to_string(rows)}, running);
        theirs.push_back(t.seconds);
        ours.push_back(o.seconds);
        bare.push_back(b.seconds);
        theirs_rss = std::max(theirs_rss, t.peak_kib);
        ours_rss = std::max(ours_rss, o.peak_kib);
        bare_rss = std::max(bare_rss, b.peak_kib);
        double load = 0;
        ::getloadavg(&load, 1);
        std::printf("run %d: mariadb %.3f s  ours %.3f s  bare Connector/C %.3f s  (load %.2f)\n", i + 1,
                    t.seconds, o.seconds, b.seconds, load);
    }
    const double t = median(theirs), o = median(ours), b = median(bare);
    std::printf("mariadb median: ours %.3f s (%.0f rows/s), mariadb %.3f s, bare Connector/C %.3f s\n", o,
                static_cast<double>(rows) / o, t, b);
    std::printf("mariadb ratio ours / mariadb (rate, goal >= 1.0): %.2f\n", t / o);
    std::printf("mariadb ratio ours / bare Connector/C (rate): %.2f\n", b / o);
    std::printf("mariadb peak RSS: ours %ld KiB, mariadb --batch --quick %ld KiB, bare %ld KiB\n", ours_rss,
                theirs_rss, bare_rss);
    return 0;
}
