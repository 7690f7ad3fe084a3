// The Redis key browser's walk through the page's path (not run by CI): db_redis_scan through the
// real dispatcher as the Redis tab calls it (COUNT 500, each call from the cursor the last one
// answered, until the cursor is "0"), every answer read as the page reads it, against
// `redis-cli --scan > /dev/null` on the same server in the same run. Both log in inside the clock:
// ours is db_connect (login, database, detection) and then the walk, redis-cli's its whole process.
// The two take turns at going first. Prints each run, the medians with the runs' spread, and the
// ratio redis-cli / ours (goal: at least 1.0).
//   Knobs: BENCH_KEYS (100000, DEBUG POPULATE), BENCH_RUNS (3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "peers/redis.hpp"

namespace db_registry_test {
namespace {

using Clock = std::chrono::steady_clock;

long knob(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

const long kKeys = knob("BENCH_KEYS", 100'000);
const int kRuns = static_cast<int>(knob("BENCH_RUNS", 3));
// The COUNT the Redis tab asks each page with.
constexpr int kPageCount = 500;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// redis-cli --scan with its output thrown away; the seconds it took from its start to its exit.
double redis_cli_scan(std::uint16_t port) {
    std::vector<std::string> argv = {"/usr/bin/redis-cli", "-h",    "127.0.0.1", "-p",
                                     std::to_string(port), "--scan"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "redis-cli did not start";
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = seconds_since(start);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "redis-cli --scan failed";
    return took;
}

class RedisPagePath : public DbRegistryTest {
  protected:
    // Connects `id` and walks every key as the Redis tab does; the keys and calls seen.
    std::pair<long, long> walk(const std::string& id, std::uint16_t port) {
        connect(id, R"({"id":")" + id + R"(","name":"Redis","engine":"redis","host":"127.0.0.1","port":)" +
                        std::to_string(port) + R"(,"tls":"disable"})");
        long keys = 0;
        long calls = 0;
        std::string cursor = "0";
        do {
            const test::Answer answer =
                shell->call("db_redis_scan", R"({"id":")" + id + R"(","db":0,"pattern":"*","cursor":")" +
                                                 cursor + R"(","count":)" + std::to_string(kPageCount) + "}");
            if (!answer.resolved) {
                ADD_FAILURE() << answer.json;
                break;
            }
            const auto page = boost::json::parse(answer.json);
            cursor = std::string(page.at("cursor").as_string());
            keys += static_cast<long>(page.at("keys").as_array().size());
            ++calls;
        } while (cursor != "0");
        return {keys, calls};
    }
};

TEST_F(RedisPagePath, KeyBrowserWalkAgainstRedisCliScan) {
    if (auto reason = quorv::testpeers::redis_skip_reason(); !reason.empty()) GTEST_SKIP() << reason;
    auto server = quorv::testpeers::RedisServer::start({});
    const auto populated = server->cli({"DEBUG", "POPULATE", std::to_string(kKeys)});
    ASSERT_EQ(populated.status, 0) << populated.output;
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < kRuns; ++run) {
        const std::string id = "r" + std::to_string(run);
        const auto ours_once = [&] {
            const auto start = Clock::now();
            const auto [keys, calls] = walk(id, server->port());
            ours.push_back(seconds_since(start));
            EXPECT_GE(keys, kKeys);
            std::printf("  our walk: %ld keys in %ld calls\n", keys, calls);
        };
        const auto theirs_once = [&] { theirs.push_back(redis_cli_scan(server->port())); };
        if (run % 2 == 0) {
            ours_once();
            theirs_once();
        } else {
            theirs_once();
            ours_once();
        }
        ok("db_disconnect", R"({"id":")" + id + R"("})");
        ratios.push_back(theirs.back() / ours.back());
        std::printf("redis-page run %d: ours %.3f s, redis-cli --scan %.3f s, ratio %.2f\n", run + 1,
                    ours.back(), theirs.back(), ratios.back());
    }
    const auto [ours_min, ours_max] = std::minmax_element(ours.begin(), ours.end());
    const auto [theirs_min, theirs_max] = std::minmax_element(theirs.begin(), theirs.end());
    const auto [ratio_min, ratio_max] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "Redis key browser through the page, %ld keys: median ours %.3f s (%.3f-%.3f), redis-cli --scan "
        "%.3f s (%.3f-%.3f), ratio redis-cli / ours %.2f (runs %.2f-%.2f; goal >= 1.0)\n",
        kKeys, median(ours), *ours_min, *ours_max, median(theirs), *theirs_min, *theirs_max,
        median(theirs) / median(ours), *ratio_min, *ratio_max);
    std::printf("redis-page median: ours %.3f s, redis-cli --scan %.3f s, ratio %.2f\n", median(ours),
                median(theirs), median(theirs) / median(ours));
}

}  // namespace
}  // namespace db_registry_test
