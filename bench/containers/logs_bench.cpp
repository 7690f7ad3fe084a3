// A container's log of a million lines (busybox `seq 1 N`, run to its end first) read through
// ctr_logs into a channel that acknowledges every message as the page does (the lines counted and
// checked at the receiving end), against the engine's own command line on the same container in the
// same run:
//   - Podman's API service here: `podman --remote logs`, and `curl --unix-socket` on its socket;
//   - dockerd here: `docker logs`, and `curl --unix-socket` on its socket;
//   - the same dockerd behind an sshd on loopback: ctr_logs on a saved host routed through a saved
//     SSH session, against `docker -H ssh://user@127.0.0.1:<port> logs` (which runs `ssh ... docker
//     system dial-stdio`, the remote docker a stand-in relaying to the socket).
// Prints each run with the load average, the medians, the ratios (their time over ours), the CPU
// time of each (ours: the whole process, the page stand-in included; theirs: the command line, not
// the engine), the engine's own CPU time while each reader ran (the Podman service or dockerd) and
// our peak resident memory.
//   containers_bench_logs [lines] [runs] [podman,docker,ssh]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_open_support.hpp"
#include "log_commands_harness.hpp"
#include "peers/dockerd.hpp"
#include "peers/engine_folder.hpp"
#include "peers/podman_service.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh_engine_host.hpp"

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

// CPU seconds (user and system) used so far by this process, or by its children waited for.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The machine's load average over the last minute.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// CPU seconds (user and system, every thread) used so far by process `pid`; 0 when it cannot be
// read (no engine process named).
double process_cpu_seconds(pid_t pid) {
    return pid <= 0 ? 0 : testpeers::cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

// The pid written in the pid file at `path`, 0 when there is none.
pid_t pid_in_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `argv` (with `env`, "NAME=value" each, in place of ours when given) with its output thrown
// away; its exit status (-1 when it did not exit).
int run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : vars.data());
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

// One command line to compare against: a name and what it runs.
struct Rival {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    double goal = 1.0;
};

// Reads container `id`'s whole log `runs` times through ctr_logs on the engine registered under
// `key`, each run followed by each rival; prints the runs, medians and ratios. False when a run
// failed or lost lines.
bool measure(const char* label, LogCommandsHarness& harness, const std::string& key, const std::string& id,
             std::uint64_t lines, int runs, const std::vector<Rival>& rivals, pid_t engine) {
    bool fine = true;
    std::vector<double> ours;
    std::vector<double> our_cpu;
    std::vector<std::vector<double>> theirs(rivals.size());
    std::vector<std::vector<double>> their_cpu(rivals.size());
    std::vector<double> engine_ours;
    std::vector<std::vector<double>> engine_theirs(rivals.size());
    static std::uint32_t next_channel = 1;
    for (int run = 1; run <= runs; ++run) {
        const std::uint32_t number = next_channel++;
        auto channel = harness.channel(number);
        channel->expect_numbered_lines();
        auto started = Clock::now();
        const double cpu_before = cpu_seconds(RUSAGE_SELF);
        double engine_before = process_cpu_seconds(engine);
        const auto answer = harness.call(
            "ctr_logs", LogCommandsHarness::logs_args(key, id, "bench", number,
                                                      R"(,"view":{"tail":0,"sinceSecs":4294967295})"));
        const bool ended =
            answer.resolved &&
            channel->wait_until([](const PageChannel::Seen& s) { return s.ended; }, std::chrono::minutes(10));
        ours.push_back(seconds_since(started));
        our_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu_before);
        engine_ours.push_back(process_cpu_seconds(engine) - engine_before);
        const auto seen = channel->seen();
        if (!ended || seen.lines != lines || seen.wrong_lines != 0) {
            std::fprintf(stderr, "%s ctr_logs: %s, %llu lines, %llu out of order\n", label,
                         answer.json.c_str(), static_cast<unsigned long long>(seen.lines),
                         static_cast<unsigned long long>(seen.wrong_lines));
            fine = false;
        }
        std::printf("%s run %d (load %s): ctr_logs %.2f s (CPU %.2f s, engine %.2f s)", label, run,
                    load_average().c_str(), ours.back(), our_cpu.back(), engine_ours.back());
        for (std::size_t i = 0; i < rivals.size(); ++i) {
            started = Clock::now();
            const double children_before = cpu_seconds(RUSAGE_CHILDREN);
            engine_before = process_cpu_seconds(engine);
            if (run_quiet(rivals[i].argv, rivals[i].env) != 0) {
                std::fprintf(stderr, "%s: %s failed\n", label, rivals[i].name.c_str());
                fine = false;
            }
            theirs[i].push_back(seconds_since(started));
            their_cpu[i].push_back(cpu_seconds(RUSAGE_CHILDREN) - children_before);
            engine_theirs[i].push_back(process_cpu_seconds(engine) - engine_before);
            std::printf(", %s %.2f s (CPU %.2f s, engine %.2f s)", rivals[i].name.c_str(), theirs[i].back(),
                        their_cpu[i].back(), engine_theirs[i].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double o = median(ours);
    std::printf("%s median: ctr_logs %.2f s (%.0f lines/s, CPU %.2f s, engine %.2f s)", label, o,
                static_cast<double>(lines) / o, median(our_cpu), median(engine_ours));
    for (std::size_t i = 0; i < rivals.size(); ++i)
        std::printf(", %s %.2f s (CPU %.2f s, engine %.2f s)", rivals[i].name.c_str(), median(theirs[i]),
                    median(their_cpu[i]), median(engine_theirs[i]));
    std::printf("\n%s ratio (their time / ours):", label);
    for (std::size_t i = 0; i < rivals.size(); ++i)
        std::printf(" %s %.2fx (goal %.1fx)", rivals[i].name.c_str(), median(theirs[i]) / o, rivals[i].goal);
    std::printf("\n%s peak resident memory so far: %ld KiB\n", label, peak_rss_kib());
    std::fflush(stdout);
    return fine;
}

// The logs endpoint of container `id` under API `version` for curl.
std::string logs_endpoint(const std::string& version, const std::string& id) {
    return "http://d/v" + version + "/containers/" + id +
           "/logs?follow=false&stdout=true&stderr=true&since=0&until=0&timestamps=false&tail=all";
}

// Runs the container that prints `lines` numbered lines through the engine's command line (started
// apart and waited for, so its output is not held here); its id, empty when it did not run.
template <class Engine>
std::string run_printer(const Engine& engine, const char* label, std::uint64_t lines) {
    auto ran = engine.cli({"run", "-d", "--name", "quorv-bench-logs", "--network", "none",
                           std::string(testpeers::kBusyboxImage), "seq", "1", std::to_string(lines)});
    if (ran.status == 0) ran = engine.cli({"wait", "quorv-bench-logs"});
    if (ran.status != 0) {
        std::fprintf(stderr, "%s: the container did not run: %s\n", label, ran.output.substr(0, 400).c_str());
        return {};
    }
    std::string id = trimmed(engine.cli({"inspect", "--format", "{{.Id}}", "quorv-bench-logs"}).output);
    std::printf("%s: container %s printed %llu lines\n", label, id.substr(0, 12).c_str(),
                static_cast<unsigned long long>(lines));
    return id;
}

bool bench_podman(std::uint64_t lines, int runs) {
    if (auto reason = testpeers::podman_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "podman cannot run: %s\n", reason.c_str());
        return false;
    }
    auto podman = testpeers::PodmanService::start();
    const std::string socket = podman->socket_path().string();
    const std::string id = run_printer(*podman, "podman", lines);
    if (id.empty()) return false;

    // The engine as ctr_open opens it here: the machine's podman names the service's socket.
    ScriptFolder folder;
    std::string env;
    for (const auto& [name, value] : podman->environment())
        env.append(name).append("='").append(value).append("' ");
    folder.write("podman", "if [ \"$1 $2\" = 'info --format' ]; then echo '" + socket +
                               "'; exit 0; fi\nexec env " + env + "/usr/bin/podman --remote --url 'unix://" +
                               socket + "' \"$@\"");
    set_path(folder.path());
    bool fine = true;
    {
        LogCommandsHarness harness;
        auto opened = open_engine(harness.runtime(), {}, container::Engine::podman);
        if (!opened) {
            std::fprintf(stderr, "the engine did not open: %s\n", opened.message().c_str());
            return false;
        }
        const std::string version = opened->client->api_version().text();
        harness.register_engine("bench", std::move(*opened));
        fine = measure(
            "podman", harness, "bench", id, lines, runs,
            {{"podman logs", {"/usr/bin/podman", "--remote", "--url", "unix://" + socket, "logs", id}, {}},
             {"curl",
              {"/usr/bin/curl", "-sf", "--unix-socket", socket, "-o", "/dev/null",
               logs_endpoint(version, id)},
              {},
              0.8}},
            podman->pid());
    }
    (void)podman->cli({"rm", "-f", "quorv-bench-logs"});
    return fine;
}

// The test key, known_hosts and ssh config for the docker command line's SSH connection to `sshd`,
// in `home`; `bin` gets an `ssh` that reads that config (ssh takes its home from the password
// database, not HOME).
void write_ssh_client(const std::filesystem::path& home, const ScriptFolder& bin, testpeers::Sshd& sshd) {
    namespace fs = std::filesystem;
    const fs::path dot = home / ".ssh";
    fs::create_directories(dot);
    fs::permissions(dot, fs::perms::owner_all, fs::perm_options::replace);
    const auto key = testpeers::make_key(dot, "bench_key");
    sshd.authorize(key);
    std::ofstream(dot / "known_hosts")
        << "[127.0.0.1]:" << sshd.port() << " " << sshd.host_key().public_line << "\n";
    std::ofstream(dot / "config") << "Host 127.0.0.1\n"
                                  << "  IdentityFile " << key.private_key.string() << "\n"
                                  << "  IdentitiesOnly yes\n"
                                  << "  BatchMode yes\n"
                                  << "  StrictHostKeyChecking yes\n"
                                  << "  UserKnownHostsFile " << (dot / "known_hosts").string() << "\n";
    bin.write("ssh", "exec /usr/bin/ssh -F '" + (dot / "config").string() + "' \"$@\"");
}

bool bench_docker(std::uint64_t lines, int runs, bool here, bool over_ssh) {
    if (auto reason = testpeers::dockerd_skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "dockerd cannot run: %s\n", reason.c_str());
        return false;
    }
    auto docker = testpeers::Dockerd::start();
    const std::string socket = docker->socket_path().string();
    const std::string id = run_printer(*docker, "docker", lines);
    if (id.empty()) return false;
    // dockerd itself (it reads the container's log file and writes the answer).
    const pid_t engine = pid_in_file(docker->socket_path().parent_path() / "docker.pid");
    bool fine = true;
    ScriptFolder empty;
    set_path(empty.path());
    if (here) {
        // The engine as ctr_open opens Docker here: DOCKER_HOST names the daemon's socket.
        const std::string address = "unix://" + socket;
        ::setenv("DOCKER_HOST", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        LogCommandsHarness harness;
        auto opened = open_engine(harness.runtime(), {}, container::Engine::docker);
        ::unsetenv("DOCKER_HOST");  // NOLINT(concurrency-mt-unsafe)
        if (!opened) {
            std::fprintf(stderr, "the engine did not open: %s\n", opened.message().c_str());
            return false;
        }
        const std::string version = opened->client->api_version().text();
        harness.register_engine("bench", std::move(*opened));
        fine = measure("docker", harness, "bench", id, lines, runs,
                       {{"docker logs", {"/usr/bin/docker", "-H", "unix://" + socket, "logs", id}, {}},
                        {"curl",
                         {"/usr/bin/curl", "-sf", "--unix-socket", socket, "-o", "/dev/null",
                          logs_endpoint(version, id)},
                         {},
                         0.8}},
                       engine) &&
               fine;
    }
    if (over_ssh) {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) {
            std::fprintf(stderr, "sshd cannot run: %s\n", reason.c_str());
            return false;
        }
        SshDockerHost host(docker->socket_path());
        // The docker command line's own connection: a key the sshd lets in, in a home of its own.
        ScriptFolder home;
        ScriptFolder bin;
        write_ssh_client(home.path(), bin, host.sshd());
        const std::string daemon =
            "ssh://" + host.sshd().user() + "@127.0.0.1:" + std::to_string(host.sshd().port());
        const std::vector<std::string> env{"HOME=" + home.path().string(),
                                           "PATH=" + bin.path().string() + ":/usr/bin:/bin"};
        if (run_quiet({"/usr/bin/docker", "-H", daemon, "version"}, env) != 0) {
            std::fprintf(stderr, "docker -H %s does not answer\n", daemon.c_str());
            return false;
        }
        LogCommandsHarness harness;
        auto key = host.open_in(harness);
        if (!key) {
            std::fprintf(stderr, "the host did not open: %s\n", key.message().c_str());
            return false;
        }
        fine = measure("ssh", harness, *key, id, lines, runs,
                       {{"docker -H ssh:// logs", {"/usr/bin/docker", "-H", daemon, "logs", id}, env}},
                       engine) &&
               fine;
        harness.switch_containers(false);
    }
    (void)docker->cli({"rm", "-f", "quorv-bench-logs"});
    return fine;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t lines = argc > 1 ? std::stoull(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::string which = argc > 3 ? argv[3] : "podman,docker,ssh";
    const auto wants = [&](const char* word) { return which.find(word) != std::string::npos; };
    const long rss_start = peak_rss_kib();
    bool fine = true;
    try {
        if (wants("podman")) fine = bench_podman(lines, runs) && fine;
        if (wants("docker") || wants("ssh"))
            fine = bench_docker(lines, runs, wants("docker"), wants("ssh")) && fine;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the benchmark stopped: %s\n", e.what());
        fine = false;
    }
    std::printf("peak resident memory: %ld KiB (%ld KiB at the start)\n", peak_rss_kib(), rss_start);
    return fine ? 0 : 1;
}
