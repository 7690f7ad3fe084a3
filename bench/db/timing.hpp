// What the PostgreSQL benchmarks time with: seconds since a start, the median of the runs, the peak
// resident memory of this process or its children, the PostgreSQL test peer started with its
// connection settings (127.0.0.1, TLS off), and psql run against it with a fixed environment.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/postgres/pg_conn.hpp"
#include "peers/postgres.hpp"

namespace quorv::db_bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middle run, or the mean of the two middle runs for an even count.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The peak resident memory in KiB of RUSAGE_SELF or RUSAGE_CHILDREN.
inline long peak_kib(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// The PostgreSQL test peer, started; exits the program when it cannot run here.
inline std::unique_ptr<testpeers::PostgresServer> start_peer() {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", reason.c_str());
        std::exit(1);
    }
    return testpeers::PostgresServer::start();
}

// The peer's superuser on its "postgres" database, without TLS.
inline db::PgOptions peer_options(const testpeers::PostgresServer& server) {
    db::PgOptions options;
    options.host = "127.0.0.1";
    options.port = server.port();
    options.user = testpeers::kPgUser;
    options.dbname = "postgres";
    options.tls = db::PgTlsMode::disable;
    options.password = testpeers::kPgPassword;
    return options;
}

// Runs `/usr/bin/psql -X <flags> <connection> -c <command>` as the peer's superuser on
// "postgres" (standard output to /dev/null when `quiet_output`) and gives the seconds it took;
// exits the program when psql cannot start or fails.
inline double time_psql(std::uint16_t port, const std::vector<std::string>& flags, const std::string& command,
                        bool quiet_output) {
    std::vector<std::string> all = {"/usr/bin/psql", "-X"};
    all.insert(all.end(), flags.begin(), flags.end());
    for (std::string part : {std::string("-h"), std::string("127.0.0.1"), std::string("-p"),
                             std::to_string(port), std::string("-U"), std::string(testpeers::kPgUser),
                             std::string("-d"), std::string("postgres"), std::string("-c"), command})
        all.push_back(std::move(part));
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "LC_ALL=C",
                                         std::string("PGPASSWORD=") + testpeers::kPgPassword,
                                         "PGSSLMODE=disable"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet_output) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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

}  // namespace quorv::db_bench
