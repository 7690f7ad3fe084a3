// The Ansible run benchmarks (scripts/bench-ansible.sh), each against its reference in the same
// run, alternating, RUNS times; prints the medians, the median of the pairwise ratios and, for the
// copy, our peak memory.
//   ansible_bench sync RUNS      copying a 2,000-file, 50 MB project through ansible_run_command's
//                                ssh target (timed from the call to the "Synced" note) against
//                                `tar czf - . | ssh host 'mkdir -p dir && tar xzf - -C dir'` on the
//                                same sshd (started here: the unprivileged key user, key login)
//   ansible_bench playbook RUNS  a local one-task playbook through ansible_run_command (the call to
//                                its done line) against the same ansible-playbook from a shell
// Everything stays on 127.0.0.1 and in TMPDIR; the remote copies are removed at the end.
#include <pwd.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ansible/store.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/login.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/userauth/login.hpp"
#include "support/test_app.hpp"
#include "support/unlocked_vault.hpp"
#include "toolchain/slot.hpp"

namespace {

using namespace quorv;
namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// A failure: main prints it, after the remote copies have been removed on the way out.
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Removes the given folders when it goes.
struct RemoveOnExit {
    std::vector<fs::path> folders;
    // Spelled out because declaring the copy constructor below suppresses the implicit default
    // one, and sync_bench fills the list after construction.
    RemoveOnExit() = default;
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit() {
        for (const fs::path& f : folders) {
            // The error_code overload reports failure through ec instead of throwing. This
            // destructor may run while a Failed is unwinding, where a second exception would end
            // the process. A folder that does not exist counts as no error.
            std::error_code ec;
            fs::remove_all(f, ec);
        }
    }
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy because report still pairs refs[i] with ours[i] afterwards, so the caller's order
// must survive the sort. {4, 1, 2, 3} gives (2 + 3) / 2 = 2.5. The vector must not be empty: with
// n = 0 the index n / 2 - 1 wraps round. main's minimum of one run keeps to that.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// VmHWM and VmRSS of this process, KiB; clear_refs 5 starts the peak again.
long status_kib(const char* key) {
    // The key must include its colon, as in "VmRSS:". strtol then skips the padding after it and
    // stops at the unit. A key that is not found gives 0.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
    return 0;
}
void reset_peak() {
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // taken place when the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

struct Bench {
    fs::path work = fs::temp_directory_path() / "ansible-bench";
    test::TestApp app;
    std::string project_id;

    fs::path folder() const { return work / "project"; }

    Bench() {
        fs::create_directories(work);
        ::chmod(work.c_str(), 0755);
        // The same PATH, HOME and LANG that playbook_bench hands its reference through env -i, so
        // that neither side runs under different settings.
        app.state->slot<toolchain::ToolchainSlot>().env.reset(
            {"PATH=/usr/bin:/bin", "HOME=" + work.string(), "LANG=C.UTF-8"});
        test::unlock_with_random_keys(*app.state, app.shell->runtime());
        must(app.shell->call("devops_set_enabled", R"({"tool":"ansible","enabled":true})"));
        const std::string made =
            must(app.shell->call("ansible_create_project",
                                 json::serialize(json::object{
                                     {"name", "bench"}, {"path", folder().string()}, {"description", ""}})));
        // The id goes into each run request and into the names of the remote folders that
        // sync_bench removes.
        project_id = std::string(json::parse(made).at("id").as_string());
        write(folder() / "ansible.cfg",
              "[defaults]\nroles_path = roles\ngathering = explicit\ninterpreter_python = /usr/bin/python3\n"
              "[ssh_connection]\npipelining = True\n");
        write(folder() / "inventory.ini",
              "localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n");
        // The debug action runs on the controller and no facts are gathered, so a timed run is
        // mostly the start-up of ansible-playbook itself.
        write(folder() / "play.yml",
              "- hosts: localhost\n  gather_facts: false\n  tasks:\n    - ansible.builtin.debug:\n        "
              "msg: hi\n");
    }

    static std::string must(const test::Answer& answer) {
        if (!answer.resolved) {
            throw Failed("a call was rejected: " + answer.json);
        }
        return answer.json;
    }

    // Starts a run; waits until one of its lines holds `until` (or its done line); the ms.
    double timed_run(const json::object& target, const std::string& command, const std::string& until) {
        json::object request{{"projectId", project_id}, {"command", command}, {"target", target}};
        if (command == "playbook") request["playbook"] = "play.yml";
        request["inventoryFile"] = "inventory.ini";
        // Counted before the call, because the run may emit lines before its id comes back. The
        // scan below starts here and skips the events of earlier runs.
        const std::size_t seen = app.shell->events().size();
        const Clock::time_point start = Clock::now();
        // The answer is a bare JSON string. It is copied into id before the parsed temporary dies
        // at the end of the statement.
        const std::string id =
            json::parse(must(app.shell->call("ansible_run_command",
                                             json::serialize(json::object{{"request", request}}))))
                .as_string()
                .c_str();
        const std::string name = "ansible-output-" + id;
        double at = -1;
        for (;;) {
            const auto events = app.shell->events();
            bool done = false;
            // Each pass scans again from `seen`; the `at < 0` test keeps the time of the first
            // match only.
            for (std::size_t i = seen; i < events.size(); ++i) {
                if (events[i].name != name) continue;
                const bool is_done = events[i].payload.find("\"done\":true") != std::string::npos;
                // With until = "Synced ", a note at 1200 ms and a done line at 1500 ms give 1200.
                // An empty `until` has to be excluded, since find("") matches any payload and
                // would stop the clock at the first line. A done line stops it too if the text
                // never came.
                if (at < 0 &&
                    (is_done || (!until.empty() && events[i].payload.find(until) != std::string::npos)))
                    at = ms_since(start);
                if (is_done && events[i].payload.find("\"exitCode\":0") == std::string::npos) {
                    throw Failed("the run failed: " + events[i].payload);
                }
                done = done || is_done;
            }
            // Returns only after the done line, even when the time was taken earlier, so that the
            // rest of this run does not overlap the next measurement.
            if (done) return at;
            // Ten minutes, counted from the call.
            if (ms_since(start) > 600000) {
                throw Failed("the run did not end");
            }
            // The polling step is also the resolution: a line can be noticed about 2 ms after it
            // arrived.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

double shell_ms(const std::string& line) {
    const Clock::time_point start = Clock::now();
    // system() waits for the shell to end, so the time includes starting that shell. A non-zero
    // status throws, which keeps a failed reference out of the figures.
    if (std::system(line.c_str()) != 0) {
        throw Failed("the reference failed: " + line);
    }
    return ms_since(start);
}

void report(const char* what, const char* ref_name, const std::vector<double>& refs,
            const std::vector<double>& ours, double goal) {
    // Both vectors must be equally long, with index i from the same round. The median of the
    // ratios is not the ratio of the medians: refs {100, 200, 400} and ours {110, 180, 500} give
    // ratios 1.10, 0.90 and 1.25, so 1.10, while the medians alone would give 180 / 200 = 0.90.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < refs.size(); ++i) ratios.push_back(ours[i] / refs[i]);
    const double ratio = median(ratios);
    for (std::size_t i = 0; i < refs.size(); ++i)
        std::printf("  run %zu: %s %.1f ms, ansible_run_command %.1f ms, ratio (ours / reference) %.2f\n",
                    i + 1, ref_name, refs[i], ours[i], ratios[i]);
    std::printf("%s, %zu runs\n", what, refs.size());
    std::printf("%-40s median %9.1f ms\n", ref_name, median(refs));
    std::printf("%-40s median %9.1f ms\n", "ansible_run_command", median(ours));
    // The goal only changes the printed word; missing it does not change the exit status.
    std::printf("ratio (ours / reference) median %.2f  goal <= %.2f  %s\n", ratio, goal,
                ratio <= goal ? "met" : "NOT met");
}

// A 2,000-file, 50 MB project: 100 folders of 20 files of 25,000 bytes of random letters.
void make_big_project(const fs::path& folder) {
    // The fixed seed gives the same bytes each time, so separate invocations copy the same data.
    std::mt19937_64 rng(42);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n-_";
    std::string text(25000, ' ');
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 20; ++f) {
            // 64 equally likely characters carry 6 bits each, so compression can hardly take a
            // file below 25,000 * 6 / 8 = 18,750 bytes. Repetitive text would shrink to almost
            // nothing and leave little to send.
            for (char& c : text) c = alphabet[rng() % 64];
            write(folder / ("dir" + std::to_string(d)) / ("file" + std::to_string(f) + ".txt"), text);
        }
}

int sync_bench(int runs) {
    Bench bench;
    make_big_project(bench.folder());
    auto options = testpeers::SshdOptions::unprivileged_keys_only();
    options.extra_lines.push_back("SetEnv PATH=/usr/bin:/bin");
    std::unique_ptr<testpeers::Sshd> sshd = testpeers::Sshd::start(options);
    // Beside the project folder, not inside it, so the key files are not part of what gets copied.
    fs::create_directories(bench.work / "keys");
    const testpeers::KeyPair key = testpeers::make_key(bench.work / "keys", "bench");
    sshd->authorize(key);

    // The live connection "bench", logged in with the key.
    runtime::Runtime& rt = bench.app.shell->runtime();
    ssh::client::ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sshd->port();
    settings.user = sshd->user();
    ssh::Transport transport;
    transport.fd.reset(testpeers::connect_local(sshd->port()));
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
    // The context is moved away here; user and port are read from sshd again further down.
    const Status in =
        rt.block_on((*client)->authenticate(ssh::userauth::login_procedure(std::move(context))));
    if (!in) {
        std::fprintf(stderr, "login: %s\n", in.message().c_str());
        return 1;
    }
    auto handle = std::make_shared<ssh::SharedConnection>(*client);
    auto [commands, incoming] = ssh::control::make_command_queue();
    auto connections = bench.app.state->ssh_connections;
    // Held through a shared_ptr because the lambda below is not mutable: its captures are const,
    // but the sender they point to can still be moved into the entry.
    auto sender = std::make_shared<ssh::control::SshCommandSender>(std::move(commands));
    // Nothing here reads from it. It is kept so that the queue's receiving end lasts as long as
    // this function.
    auto receiver = std::make_shared<ssh::control::SshCommandReceiver>(std::move(incoming));
    const std::string user = sshd->user();
    const std::uint16_t port = sshd->port();
    // The captures live in the temporary closure, not in the coroutine's frame. That holds because
    // block_on finishes the coroutine within this same statement.
    rt.block_on([connections, handle, sender, user, port]() -> boost::asio::awaitable<void> {
        auto map = co_await connections->lock();
        ssh::control::SshConnectionEntry entry;
        entry.info = {"bench", "127.0.0.1", port, user};
        entry.connection = handle;
        entry.commands = std::move(*sender);
        (*map)["bench"] = std::move(entry);
    }());

    const passwd* pw = ::getpwnam(testpeers::kKeyUser);
    // Without such an account the paths below point under a folder that should not exist, and the
    // removal finds nothing to do.
    const fs::path home = pw != nullptr ? pw->pw_dir : "/nonexistent";
    const std::string ref_dir = ".quorv-bench-ref-" + bench.project_id;
    // Declared before the first copy, so a Failed thrown by any run still removes the folders. The
    // remote host is this machine, which is why a local remove_all reaches them.
    RemoveOnExit remote;
    remote.folders = {home / ref_dir, home / ".quorv" / "ansible" / bench.project_id};
    // The pipeline's status is that of ssh, which passes on the remote command's, so shell_ms
    // notices a failed mkdir or unpacking. BatchMode makes ssh fail rather than wait for a prompt.
    const std::string reference =
        "cd '" + bench.folder().string() + "' && tar czf - . | ssh -q -i '" + key.private_key.string() +
        "' -p " + std::to_string(port) +
        " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null " + user +
        "@127.0.0.1 'mkdir -p " + ref_dir + " && tar xzf - -C " + ref_dir + "'";
    const json::object target{{"type", "ssh"}, {"connection_id", "bench"}};

    // Once each untimed (the first copy makes the folders), then alternating.
    (void)shell_ms(reference);
    (void)bench.timed_run(target, "inventory", "Synced ");
    std::vector<double> refs, ours;
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i) {
        refs.push_back(shell_ms(reference));
        // Reset after the reference and just before our copy, so the peak belongs to this run. A
        // resident size of 40,960 KiB and a peak of 53,248 KiB record 12,288, printed as 12.0 MiB.
        reset_peak();
        const long before = status_kib("VmRSS:");
        // The clock stops at the note, so the time of the inventory command after it is not
        // counted. The peak on the next line does cover it, being read after the done line.
        ours.push_back(bench.timed_run(target, "inventory", "Synced "));
        peaks.push_back(status_kib("VmHWM:") - before);
    }
    report("copying a 2,000-file, 50 MB project to the sshd on 127.0.0.1", "tar czf | ssh tar xzf", refs,
           ours, 1.25);
    // Unlike median(), this takes the upper middle value for an even count: the third smallest of
    // 4. The process peak printed beside it dates from the last reset, so it covers the last run
    // only.
    std::sort(peaks.begin(), peaks.end());
    std::printf(
        "our peak memory above the process's resident size, median %.1f MiB (process peak %.1f MiB)\n",
        static_cast<double>(peaks[peaks.size() / 2]) / 1024,
        static_cast<double>(status_kib("VmHWM:")) / 1024);
    // Drops the entry's hold on the connection while sshd is still running; sshd is declared after
    // bench and so is destroyed before the app that owns the map.
    rt.block_on([connections]() -> boost::asio::awaitable<void> {
        auto map = co_await connections->lock();
        map->clear();
    }());
    return 0;
}

int playbook_bench(int runs) {
    Bench bench;
    const std::string reference =
        "cd '" + bench.folder().string() + "' && env -i PATH=/usr/bin:/bin HOME='" + bench.work.string() +
        "' LANG=C.UTF-8 ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 ansible-playbook play.yml -i "
        "inventory.ini </dev/null >/dev/null 2>&1";
    const json::object target{{"type", "local"}};
    (void)shell_ms(reference);
    (void)bench.timed_run(target, "playbook", "");
    std::vector<double> refs, ours;
    for (int i = 0; i < runs; ++i) {
        refs.push_back(shell_ms(reference));
        // With no text to wait for, the time runs to the done line, as the reference's runs to the
        // exit of its process.
        ours.push_back(bench.timed_run(target, "playbook", ""));
    }
    report("a local one-task playbook", "ansible-playbook from a shell", refs, ours, 1.1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // atoi gives 0 for text that is no number, which max raises to 1, so "abc" means one run and
    // no argument means three.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Catching here also guarantees the unwinding: for an uncaught exception the language may end
    // the process without running destructors, and the remote copies would stay.
    try {
        if (mode == "sync") return sync_bench(runs);
        if (mode == "playbook") return playbook_bench(runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: ansible_bench sync|playbook [RUNS]\n");
    return 2;
}
