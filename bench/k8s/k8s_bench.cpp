// The Kubernetes client against kubectl on one stand-in API server (tests/peers/k8s_api.py), in
// the same run:
//   - 5,000 pods over all namespaces: k8s_pods (its rows answered) against curl on /api/v1/pods
//     over a connection it already holds, and `kubectl get pods -A -o json` beside it;
//   - a log of a million numbered lines: k8s_logs into a channel that acknowledges every message as
//     the page does (each line counted at the receiving end) against curl on the followed log over
//     a connection it already holds, and `kubectl logs -f` beside it.
// Our client is open and has asked the server once before the clock, as the page's is after the
// cluster's first view. The kept-connection reference is one curl process given two URLs: /version
// first (the connection and TLS), then the measured one on the same connection; its time is curl's
// own `time_total` of that second transfer, whose `num_connects` must be 0 (else the run fails).
// kubectl starts a process, reads its kubeconfig and makes a TLS connection inside its time: it is
// printed for the record, without a goal.
// Prints each run, the medians, the ratios (their time over ours) and our peak resident memory.
//   k8s_bench [pods] [lines] [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/k8s/commands.hpp"
#include "k8s/open_client.hpp"
#include "log_commands_harness.hpp"
#include "peers/k8s_api.hpp"

extern char** environ;

namespace {

using namespace quorv;
using containers_test::LogCommandsHarness;
using containers_test::PageChannel;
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

// Runs `argv` with its standard output thrown away; its exit status (-1 when it did not exit).
int run_quiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Its complaints stay on our standard error.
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

// Runs curl on `warm` and then `url` over one connection; the second transfer's own seconds, or a
// negative number when curl failed or opened a new connection for it.
double curl_kept(const std::vector<std::string>& head, const std::string& warm, const std::string& url) {
    std::string line = "curl -sf";
    for (const auto& a : head) line += " '" + a + "'";
    line += " -w '%{num_connects} %{time_total}\\n' -o /dev/null '" + warm + "' -o /dev/null '" + url + "'";
    FILE* out = popen(line.c_str(), "r");
    if (out == nullptr) return -1;
    int connects[2] = {-1, -1};
    double took[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
        if (std::fscanf(out, "%d %lf", &connects[i], &took[i]) != 2) break;
    const int status = pclose(out);
    if (status != 0 || connects[0] != 1 || connects[1] != 0) {
        std::fprintf(stderr, "curl on one connection: exit %d, connections %d then %d\n", status, connects[0],
                     connects[1]);
        return -1;
    }
    return took[1];
}

struct Rival {
    std::string name;
    std::vector<std::string> argv;
    // Measures itself (seconds, negative on failure) instead of being timed as a process.
    std::function<double()> own = {};
};

// Runs `ours` and each rival `runs` times; prints runs, medians and ratios. False when a run failed.
bool measure(const char* label, int runs, const std::function<bool()>& ours,
             const std::vector<Rival>& rivals) {
    bool fine = true;
    std::vector<double> mine;
    std::vector<std::vector<double>> theirs(rivals.size());
    for (int run = 1; run <= runs; ++run) {
        auto started = Clock::now();
        if (!ours()) fine = false;
        mine.push_back(seconds_since(started));
        std::printf("%s run %d: ours %.3f s", label, run, mine.back());
        for (std::size_t i = 0; i < rivals.size(); ++i) {
            started = Clock::now();
            bool ok = true;
            if (rivals[i].own) {
                const double took = rivals[i].own();
                ok = took >= 0;
                theirs[i].push_back(took);
            } else {
                ok = run_quiet(rivals[i].argv) == 0;
                theirs[i].push_back(seconds_since(started));
            }
            if (!ok) {
                std::fprintf(stderr, "%s: %s failed\n", label, rivals[i].name.c_str());
                fine = false;
            }
            std::printf(", %s %.3f s", rivals[i].name.c_str(), theirs[i].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double o = median(mine);
    std::printf("%s median: ours %.3f s", label, o);
    for (std::size_t i = 0; i < rivals.size(); ++i) {
        const double t = median(theirs[i]);
        std::printf(", %s %.3f s (%.2fx)", rivals[i].name.c_str(), t, t / o);
    }
    std::printf("\n");
    return fine;
}

}  // namespace

int main(int argc, char** argv) {
    const int pods = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::uint64_t lines = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (auto reason = testpeers::kube_api_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 2;
    }
    auto api = testpeers::KubeApi::start();
    std::string world = R"({"tokens":["good"],"objects":{"pods":[)";
    for (int i = 0; i < pods; ++i) {
        if (i != 0) world += ",";
        const std::string ns = "ns-" + std::to_string(i % 20);
        world +=
            R"({"metadata":{"name":"pod-)" + std::to_string(i) + R"(","namespace":")" + ns +
            R"(","creationTimestamp":"2024-05-01T08:30:00Z","uid":"u)" + std::to_string(i) +
            R"("},"spec":{"nodeName":"n1","containers":[{"name":"app","image":"app:1"}]},)"
            R"("status":{"phase":"Running","containerStatuses":[{"name":"app","image":"app:1","imageID":"i",)"
            R"("ready":true,"restartCount":0,"state":{"running":{}}}]}})";
    }
    world += R"(,{"metadata":{"name":"web","namespace":"shop"},"spec":{"containers":[{"name":"app"}]}}]},)";
    world += R"("logs":{"shop/web":{"count":)" + std::to_string(lines) + "}}}";
    api->set_world(world);

    testpeers::KubeconfigOptions options;
    options.token = "good";
    const std::string kubeconfig = api->kubeconfig(options);
    const std::string kubeconfig_file = (api->dir() / "bench.kubeconfig").string();
    std::ofstream(kubeconfig_file) << kubeconfig;
    const std::string server = "https://127.0.0.1:" + std::to_string(api->port());

    LogCommandsHarness harness;
    if (!harness.call("devops_set_enabled", R"({"tool":"kubernetes","enabled":true})").resolved) return 1;
    auto opened = harness.runtime().block_on(k8s::open_kube_client(kubeconfig, "fake", nullptr));
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.message().c_str());
        return 1;
    }
    auto cluster = std::make_shared<const k8s::OpenCluster>(std::move(*opened));
    harness.runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto locked = co_await ipc::k8s_cmd::kube_registry(harness.state()).lock();
        locked->open_clusters["c1"] = cluster;
    }());

    bool fine = true;
    const std::string kubectl_env = "--kubeconfig=" + kubeconfig_file;
    const std::vector<std::string> curl_head{"--cacert", api->ca_file().string(), "-H",
                                             "Authorization: Bearer good"};
    // Our client's connection is made before the clock, as the reference's is.
    if (!harness.call("k8s_pods", R"({"key":"c1"})").resolved) return 1;
    fine &= measure("pods", runs,
                    [&] {
                        const auto answer = harness.call("k8s_pods", R"({"key":"c1"})");
                        return answer.resolved && answer.json.size() > static_cast<std::size_t>(pods) * 100;
                    },
                    {{"curl on one connection",
                      {},
                      [&] { return curl_kept(curl_head, server + "/version", server + "/api/v1/pods"); }},
                     {"kubectl", {"kubectl", kubectl_env, "get", "pods", "-A", "-o", "json"}}});

    std::uint32_t next_channel = 1;
    fine &= measure("logs", runs,
                    [&] {
                        const std::uint32_t number = next_channel++;
                        auto channel = harness.channel(number);
                        const auto answer = harness.call(
                            "k8s_logs", R"({"key":"c1","namespace":"shop","pod":"web","streamId":"b",)"
                                        R"("onData":{"__channel":)" +
                                            std::to_string(number) + "}}");
                        // Looked at every 2 ms rather than woken by each message, so that the watching thread
                        // does not take turns with the sender a million times.
                        const auto deadline = Clock::now() + std::chrono::minutes(10);
                        while (answer.resolved && !channel->seen().ended && Clock::now() < deadline)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        const bool ended = channel->seen().ended;
                        const auto seen = channel->seen();
                        if (!ended || seen.lines != lines) {
                            std::fprintf(stderr, "k8s_logs: %s, %llu lines\n", answer.json.c_str(),
                                         static_cast<unsigned long long>(seen.lines));
                            return false;
                        }
                        return true;
                    },
                    {{"curl on one connection",
                      {},
                      [&] {
                          return curl_kept(curl_head, server + "/version",
                                           server + "/api/v1/namespaces/shop/pods/web/log?follow=true");
                      }},
                     {"kubectl", {"kubectl", kubectl_env, "logs", "-f", "-n", "shop", "web"}}});
    harness.call("devops_set_enabled", R"({"tool":"kubernetes","enabled":false})");
    std::printf("peak resident memory: %ld KiB\n", peak_rss_kib());
    return fine ? 0 : 1;
}
