// One SSH sampling cycle without its half-second pause: the five commands of a cycle (the CPU line,
// the interface table, both again, the light script) over one live connection of ours, against the
// same five commands through OpenSSH's `ssh` on a ControlMaster connection to the same sshd,
// alternating in one run; prints each run, the medians and the ratio (ours over theirs).
//   monitoring_bench_cycle [runs]
// Needs root (the sshd runs as a throw-away user) and OpenSSH's sshd and ssh. Leaves nothing
// running: the sshd and the master connection are ended by their ids when the program ends.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "monitoring/sampling.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "runtime/runtime.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/userauth/login.hpp"

extern char** environ;

namespace {

using namespace quorv;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kCycle = {
    std::string(monitoring::kCpuSnapshotCommand), std::string(monitoring::kNetSnapshotCommand),
    std::string(monitoring::kCpuSnapshotCommand), std::string(monitoring::kNetSnapshotCommand),
    std::string(monitoring::kLightSamplingScript)};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `argv` with its output thrown away; its exit status (-1 when it did not exit).
int run_quiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> ssh_options(const testpeers::Sshd& sshd, const testpeers::KeyPair& key) {
    return {"-F", "/dev/null",
            "-p", std::to_string(sshd.port()),
            "-i", key.private_key.string(),
            "-o", "IdentitiesOnly=yes",
            "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null",
            "-o", "BatchMode=yes",
            "-o", "LogLevel=ERROR"};
}

int run(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (auto reason = testpeers::skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", reason.c_str());
        return 77;
    }
    auto sshd = testpeers::Sshd::start(testpeers::SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys("quorv-bench-monitor");
    ::chmod(keys.path().c_str(), 0700);
    auto key = testpeers::make_key(keys.path(), "bench");
    sshd->authorize(key);
    const std::string target = sshd->user() + "@127.0.0.1";

    runtime::Runtime rt(2, 2);
    ssh::client::ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sshd->port();
    settings.user = sshd->user();
    // A terminal's connection, as the terminal makes it: without Nagle's delay.
    ssh::Transport transport = ssh::client::test::tcp_transport(sshd->port());
    const int on = 1;
    ::setsockopt(transport.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client =
        rt.block_on(ssh::client::Client::connect(rt.executor(), std::move(transport), settings, {}));
    if (!client) {
        std::fprintf(stderr, "connect: %s\n", client.message().c_str());
        return 1;
    }
    ssh::userauth::LoginContext context;
    context.credentials =
        ssh::client::SshLogin{ssh::client::KeyFromFile{key.private_key.string()}, {}, {}, false};
    context.user = settings.user;
    context.host = settings.host;
    context.port = settings.port;
    auto logged_in = rt.block_on((*client)->authenticate(ssh::userauth::login_procedure(std::move(context))));
    if (!logged_in) {
        std::fprintf(stderr, "login: %s\n", logged_in.message().c_str());
        return 1;
    }
    auto handle = std::make_shared<ssh::SharedConnection>(*client);

    // OpenSSH's master connection, kept in the foreground so that it is ended by its id.
    const std::string control = (keys.path() / "control").string();
    std::vector<std::string> master = {"/usr/bin/ssh", "-M", "-N", "-S", control};
    for (const auto& o : ssh_options(*sshd, key)) master.push_back(o);
    master.push_back(target);
    auto master_child = testpeers::Child::start(master);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(control) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(control)) {
        std::fprintf(stderr, "the ControlMaster connection did not come up\n");
        return 1;
    }
    std::vector<std::string> client_prefix = {"/usr/bin/ssh", "-S", control, "-o", "ControlMaster=no"};
    for (const auto& o : ssh_options(*sshd, key)) client_prefix.push_back(o);
    client_prefix.push_back(target);

    auto ours = [&]() -> double {
        const auto started = Clock::now();
        rt.block_on([](std::shared_ptr<ssh::SharedConnection> h) -> boost::asio::awaitable<void> {
            for (const std::string& command : kCycle) {
                auto run = ssh::client::exec_command(h, command);
                auto out = co_await std::move(run);
                if (!out || out->empty())
                    throw std::runtime_error("a command of the cycle failed: " + command);
            }
        }(handle));
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    auto theirs = [&]() -> double {
        const auto started = Clock::now();
        for (const std::string& command : kCycle) {
            std::vector<std::string> line = client_prefix;
            line.push_back(command);
            if (run_quiet(line) != 0) throw std::runtime_error("ssh failed: " + command);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };

    (void)ours();
    (void)theirs();
    std::vector<double> our_ms;
    std::vector<double> their_ms;
    for (int i = 0; i < runs; ++i) {
        our_ms.push_back(ours());
        their_ms.push_back(theirs());
        std::printf("run %2d: ours %7.2f ms, ssh ControlMaster %7.2f ms\n", i + 1, our_ms.back(),
                    their_ms.back());
    }
    const double ratio = median(our_ms) / median(their_ms);
    std::printf("median: ours %.2f ms, ssh ControlMaster %.2f ms; ratio %.2fx (goal: at most 1.0x) %s\n",
                median(our_ms), median(their_ms), ratio, ratio <= 1.0 ? "met" : "MISSED");

    (void)run_quiet({"/usr/bin/ssh", "-S", control, "-O", "exit", target});
    master_child.stop();
    handle.reset();
    client->reset();
    return ratio <= 1.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the benchmark stopped: %s\n", e.what());
        return 1;
    }
}
