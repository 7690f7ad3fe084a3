// A container's log of a million lines (busybox `seq 1 N`, run to its end first) read from Podman's
// API service: through ctr_logs into a channel that acknowledges every message as the page does
// (the lines counted and checked at the receiving end), against `podman --remote logs` and
// `curl --unix-socket` on the same socket, the same container, in the same run; prints each run, the
// medians, the ratios (their time over ours) and our peak resident memory.
//   containers_bench_logs [lines] [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_open_support.hpp"
#include "log_commands_harness.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"

extern char** environ;

namespace {

using namespace quorv;
using namespace quorv::containers_test;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `argv` with its output thrown away; its exit status (-1 when it did not exit).
int run_quiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t lines = argc > 1 ? std::stoull(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", reason.c_str());
        return 2;
    }
    auto podman = testpeers::PodmanService::start();
    const std::string socket = podman->socket_path().string();
    // Started apart and waited for, so its output is not held here.
    auto ran = podman->cli({"run", "-d", "--name", "quorv-bench-logs", "--network", "none",
                            std::string(testpeers::kBusyboxImage), "seq", "1", std::to_string(lines)});
    if (ran.status == 0) ran = podman->cli({"wait", "quorv-bench-logs"});
    if (ran.status != 0) {
        std::fprintf(stderr, "the container did not run: %s\n", ran.output.substr(0, 400).c_str());
        return 1;
    }
    const std::string id =
        trimmed(podman->cli({"inspect", "--format", "{{.Id}}", "quorv-bench-logs"}).output);
    std::printf("container %s printed %llu lines\n", id.substr(0, 12).c_str(),
                static_cast<unsigned long long>(lines));

    // The engine as ctr_open opens it here: the machine's podman names the service's socket.
    ScriptFolder folder;
    std::string env;
    for (const auto& [name, value] : podman->environment())
        env.append(name).append("='").append(value).append("' ");
    folder.write("podman", "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                               "'; exit 0; fi\nexec env " + env + "/usr/bin/podman --remote --url 'unix://" +
                               socket + "' \"$@\"");
    set_path(folder.path());
    const long rss_before = peak_rss_kib();
    int status = 0;
    {
        LogCommandsHarness harness;
        auto opened = open_engine(harness.runtime(), {}, container::Engine::podman);
        if (!opened) {
            std::fprintf(stderr, "the engine did not open: %s\n", opened.message().c_str());
            return 1;
        }
        const std::string version = opened->client->api_version().text();
        harness.register_engine("bench", std::move(*opened));
        const std::string endpoint =
            "http://d/v" + version + "/containers/" + id +
            "/logs?follow=false&stdout=true&stderr=true&since=0&until=0&timestamps=false&tail=all";

        std::vector<double> ours, cli, curl;
        for (int run = 1; run <= runs; ++run) {
            auto channel = harness.channel(static_cast<std::uint32_t>(run));
            channel->expect_numbered_lines();
            auto started = Clock::now();
            const auto answer = harness.call(
                "ctr_logs",
                LogCommandsHarness::logs_args("bench", id, "bench", static_cast<std::uint32_t>(run),
                                              R"(,"view":{"tail":0,"sinceSecs":4294967295})"));
            const bool ended =
                answer.resolved && channel->wait_until([](const PageChannel::Seen& s) { return s.ended; },
                                                       std::chrono::minutes(10));
            ours.push_back(seconds_since(started));
            const auto seen = channel->seen();
            if (!ended || seen.lines != lines || seen.wrong_lines != 0) {
                std::fprintf(stderr, "ctr_logs: %s, %llu lines, %llu out of order\n", answer.json.c_str(),
                             static_cast<unsigned long long>(seen.lines),
                             static_cast<unsigned long long>(seen.wrong_lines));
                status = 1;
            }

            started = Clock::now();
            if (run_quiet({"/usr/bin/podman", "--remote", "--url", "unix://" + socket, "logs", id}) != 0)
                status = 1;
            cli.push_back(seconds_since(started));

            started = Clock::now();
            if (run_quiet({"curl", "-sf", "--unix-socket", socket, "-o", "/dev/null", endpoint}) != 0)
                status = 1;
            curl.push_back(seconds_since(started));
            std::printf("run %d: ctr_logs %.2f s, podman logs %.2f s, curl %.2f s\n", run, ours.back(),
                        cli.back(), curl.back());
            std::fflush(stdout);
        }
        const double o = median(ours), p = median(cli), c = median(curl);
        std::printf("median: ctr_logs %.2f s (%.0f lines/s), podman logs %.2f s, curl %.2f s\n", o,
                    static_cast<double>(lines) / o, p, c);
        std::printf("ratio (their time / ours): podman logs %.2fx (goal 1.0x), curl %.2fx (goal 0.8x)\n",
                    p / o, c / o);
    }
    std::printf("peak resident memory: %ld KiB (%ld KiB before the engine was opened)\n", peak_rss_kib(),
                rss_before);
    (void)podman->cli({"rm", "-f", "quorv-bench-logs"});
    return status;
}
