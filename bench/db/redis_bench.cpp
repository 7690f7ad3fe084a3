// Scanning every key of a Redis server holding a million keys (DEBUG POPULATE): our RESP client
// walking SCAN from cursor 0 with the server's default COUNT, as `redis-cli --scan` sends it,
// against `redis-cli --scan > /dev/null` itself, on the same server in the same run; and the key
// browser's walk as the page asks for it (pages of COUNT 500, each a SCAN and then TYPE and PTTL of
// every key in one pipeline, written as the JSON the page receives) against the same reference, with
// pages of COUNT 2000 (the most a page may ask for) for the note.
//   db_bench_redis [keys] [runs] [tls]   starts a server (TLS only with "tls"), prints each run,
//                                         the medians and the ratio
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/redis/browse.hpp"
#include "db/redis/client.hpp"
#include "peers/redis.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace {

using namespace quorv;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// CPU time (user and system) of the calling thread, in seconds.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How long a tool took, and the CPU time it used on its side (the server's not counted).
struct Timing {
    double seconds = 0;
    double cpu = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

db::redis::ClientSettings settings_for(const testpeers::RedisServer& server, bool tls) {
    db::redis::ClientSettings s;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.tls = tls ? db::redis::Tls::require : db::redis::Tls::off;
    s.tls_name = testpeers::kRedisTlsName;
    return s;
}

// Keys seen walking SCAN <cursor> until the cursor is 0 again; -1 on a failure. The client is
// opened on a connection loop of the runtime and the walk handed to the connection's own loop as
// the Redis commands hand theirs (`Client::on_connection`): one request after another on one
// socket, each a blocking write and read there. `cpu` gets the CPU time both threads spent on it
// (connecting included).
long scan_all(runtime::Runtime& rt, const db::redis::ClientSettings& settings, double& cpu) {
    auto walk = [&]() -> asio::awaitable<long> {
        const double cpu_before = thread_cpu_seconds();
        auto client = co_await db::redis::Client::connect(settings);
        if (!client) {
            std::fprintf(stderr, "%s\n", client.error().message.c_str());
            co_return -1;
        }
        auto scan = [&client, &cpu]() -> asio::awaitable<Result<long>> {
            const double scan_before = thread_cpu_seconds();
            long keys = 0;
            std::string cursor = "0";
            do {
                db::redis::Command scan{"SCAN", cursor};
                auto reply = co_await client->command(std::move(scan));
                if (!reply || reply->kind != db::redis::Reply::Kind::array || reply->items.size() != 2)
                    co_return make_error(Errc::database, "SCAN failed");
                cursor = reply->items[0].text;
                keys += static_cast<long>(reply->items[1].items.size());
            } while (cursor != "0");
            cpu += thread_cpu_seconds() - scan_before;
            co_return keys;
        };
        auto task = scan();
        Result<long> keys = co_await client->on_connection(std::move(task));
        cpu += thread_cpu_seconds() - cpu_before;
        if (!keys) {
            std::fprintf(stderr, "%s\n", keys.error().message.c_str());
            co_return -1;
        }
        co_return *keys;
    };
    return rt.block_on(asio::co_spawn(rt.connection_loop(), walk(), asio::use_awaitable));
}

// The COUNT the Redis browser's key list asks for each page with.
constexpr std::uint64_t kPageCount = 500;

// Keys seen through the key browser's pages of `count`, each page written as the JSON the page gets.
long browse_all(runtime::Runtime& rt, const db::redis::ClientSettings& settings, std::uint64_t count) {
    return rt.block_on([&]() -> asio::awaitable<long> {
        auto client = co_await db::redis::Client::connect(settings);
        if (!client) co_return -1;
        long keys = 0;
        std::string cursor = "0";
        do {
            auto task = db::redis::redis_scan(*client, cursor, "", count);
            auto page = co_await client->on_connection(std::move(task));
            if (!page) co_return -1;
            if (records::to_json(*page).empty()) co_return -1;
            cursor = page->cursor;
            keys += static_cast<long>(page->keys.size());
        } while (cursor != "0");
        co_return keys;
    }());
}

// `redis-cli --scan` with its output thrown away: its time and its CPU time (from starting to
// exiting).
Timing reference_scan(const testpeers::RedisServer& server, bool tls) {
    std::vector<std::string> argv = {"/usr/bin/redis-cli", "-h", "127.0.0.1", "-p",
                                     std::to_string(server.port())};
    if (tls) {
        argv.insert(argv.end(), {"--tls", "--cacert", server.ca_file().string()});
    }
    argv.push_back("--scan");
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("redis-cli did not start");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double took = seconds_since(started);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("redis-cli --scan failed");
    const auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return Timing{took, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const long keys = argc > 1 ? std::atol(argv[1]) : 1000000;
        const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
        const bool tls = argc > 3 && std::string(argv[3]) == "tls";
        auto server = testpeers::RedisServer::start({.tls = tls, .password = std::nullopt});
        if (tls) ::setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        const auto populated = server->cli({"DEBUG", "POPULATE", std::to_string(keys)});
        if (populated.status != 0) throw std::runtime_error("DEBUG POPULATE failed: " + populated.output);
        runtime::Runtime rt{2};
        const auto settings = settings_for(*server, tls);
        std::vector<double> ours;
        std::vector<double> reference;
        std::vector<double> ours_cpu;
        std::vector<double> reference_cpu;
        std::vector<double> pages;
        std::vector<double> large_pages;
        std::vector<double> page_ratios;
        for (int run = 0; run < runs; ++run) {
            // The two tools take turns at going first, so that neither always meets the server
            // just after the key pages (or, in the first run, just after DEBUG POPULATE).
            const auto ours_once = [&] {
                const auto started = Clock::now();
                double cpu = 0;
                const long seen = scan_all(rt, settings, cpu);
                ours.push_back(seconds_since(started));
                ours_cpu.push_back(cpu);
                if (seen < keys) throw std::runtime_error("our scan saw " + std::to_string(seen) + " keys");
            };
            const auto reference_once = [&] {
                const Timing cli = reference_scan(*server, tls);
                reference.push_back(cli.seconds);
                reference_cpu.push_back(cli.cpu);
            };
            if (run % 2 == 0) {
                ours_once();
                reference_once();
            } else {
                reference_once();
                ours_once();
            }
            auto started = Clock::now();
            if (browse_all(rt, settings, kPageCount) < keys)
                throw std::runtime_error("the key pages missed keys");
            pages.push_back(seconds_since(started));
            page_ratios.push_back(reference.back() / pages.back());
            started = Clock::now();
            if (browse_all(rt, settings, 2000) < keys) throw std::runtime_error("the key pages missed keys");
            large_pages.push_back(seconds_since(started));
            std::printf(
                "run %d: ours %.3f s (CPU %.3f s), redis-cli --scan %.3f s (CPU %.3f s), key pages (COUNT "
                "500, TYPE, PTTL, JSON) %.3f s (%.2fx), COUNT 2000 %.3f s\n",
                run + 1, ours.back(), ours_cpu.back(), reference.back(), reference_cpu.back(), pages.back(),
                page_ratios.back(), large_pages.back());
        }
        const double o = median(ours);
        const double r = median(reference);
        std::printf(
            "SCAN of %ld keys%s: median ours %.3f s, redis-cli --scan %.3f s, ratio %.2fx (goal 1.0x); "
            "CPU ours %.3f s, redis-cli %.3f s\n",
            keys, tls ? " over TLS" : "", o, r, r / o, median(ours_cpu), median(reference_cpu));
        std::printf(
            "key pages of %ld keys%s (COUNT 500, TYPE and PTTL, JSON): median %.3f s, redis-cli --scan %.3f "
            "s, "
            "ratio %.2fx (goal 1.0x); COUNT 2000 %.3f s\n",
            keys, tls ? " over TLS" : "", median(pages), r, median(page_ratios), median(large_pages));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
