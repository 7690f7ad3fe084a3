// Transfer throughput (not run by CI): a file of BENCH_MIB MiB downloaded and uploaded through the
// explorer's own commands, `sftp_download` and `sftp_upload` with the arguments the page sends, through
// the real dispatcher (the transfer ends at its "transfer-complete-<id>" event), against OpenSSH doing
// the same work on the same sshd in the same run, every side logged in before the clock: an `sftp`
// session fed by a pipe (`get` and `put`, each followed by a `pwd` whose answer marks the end),
// `ssh h base64 f | base64 -d > f` and `base64 f | ssh h 'base64 -d > f'` and scp each way over an
// open ControlMaster. The cipher is pinned on the server for all, files on the same file system.
// Prints each run, the median ratios with each run's spread, and the peak resident memory of this
// process during the upload. The upload's bound is measured beside it: the host's `base64 -d` alone,
// and text already encoded sent by `ssh` into `base64 -d > /dev/null`.
//   bench_sftp <MiB> <runs>   (scripts/bench-sftp.sh builds and runs it as root)
// BENCH_UPLOAD_ONLY=1 runs the transfers' upload alone, run after run, for a profiler attached to it.
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "records/event.hpp"
#include "runtime/runtime.hpp"
#include "sftp/transfer.hpp"
#include "ssh/client/client.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/userauth/login.hpp"
#include "support/test_app.hpp"

namespace {

using namespace quorv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCipher = "aes128-gcm@openssh.com";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A command line put together from its pieces.
std::string words(std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (auto piece : pieces) line.append(piece);
    return line;
}

// Runs a shell command line; exits the benchmark when it fails.
void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    run_shell(command);
    return seconds_since(start);
}

// Peak resident set of this process since the last reset, in KiB.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// User and system time of this process so far.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// When the progress events of one transfer came, with the bytes each one counted.
struct ProgressClock {
    std::vector<std::pair<Clock::time_point, std::uint64_t>> marks;
    Clock::time_point start;

    void reset() {
        marks.clear();
        start = Clock::now();
    }
    // When the transfer first counted `bytes` (the end when it never did).
    Clock::time_point reached(double bytes) const {
        for (const auto& [when, sent] : marks)
            if (static_cast<double>(sent) >= bytes) return when;
        return Clock::now();
    }
    // MiB/s over the part of the transfer from `from` to `to` (fractions of `total` bytes).
    double rate(double from, double to, double total) const {
        auto at = [&](double share) {
            const auto bytes = static_cast<std::uint64_t>(share * total);
            for (const auto& [when, sent] : marks)
                if (sent >= bytes) return std::pair{when, sent};
            return marks.empty() ? std::pair{start, std::uint64_t{0}} : marks.back();
        };
        const auto [t0, b0] = from == 0 ? std::pair{start, std::uint64_t{0}} : at(from);
        const auto [t1, b1] = at(to);
        const double s = std::chrono::duration<double>(t1 - t0).count();
        return s > 0 ? static_cast<double>(b1 - b0) / s / 1048576.0 : 0;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::shared_ptr<ssh::client::Client> login(runtime::Runtime& rt, const testpeers::Sshd& sshd) {
    ssh::Transport transport;
    transport.fd.reset(testpeers::connect_local(sshd.port()));
    ssh::client::ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sshd.port();
    settings.user = sshd.user();
    settings.ciphers = kCipher;
    auto client = rt.block_on(
        ssh::client::Client::connect(rt.executor(), std::move(transport), std::move(settings), {}));
    if (!client) {
        std::fprintf(stderr, "connect: %s\n", client.message().c_str());
        std::exit(1);
    }
    ssh::userauth::LoginContext context;
    context.credentials.password = testpeers::kPassword;
    context.user = sshd.user();
    context.host = "127.0.0.1";
    context.port = sshd.port();
    auto st = rt.block_on((*client)->authenticate(ssh::userauth::login_procedure(std::move(context))));
    if (!st) {
        std::fprintf(stderr, "login: %s\n", st.message().c_str());
        std::exit(1);
    }
    return *client;
}

// An `sftp` session fed by a pipe: started and logged in before any clock, then each command is
// written to its standard input followed by `pwd`, and the command has ended when the answer to that
// `pwd` comes back on its standard output. Every wait has a deadline; a session that misses it ends
// the benchmark.
class PipedSftp {
  public:
    explicit PipedSftp(const std::string& command) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) die("cannot make the sftp session's pipes");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        run("");  // logged in once its first `pwd` is answered
    }
    ~PipedSftp() {
        if (to_ >= 0) {
            write_all("bye\n");
            ::close(to_);
        }
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(20'000);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedSftp(const PipedSftp&) = delete;
    PipedSftp& operator=(const PipedSftp&) = delete;

    // Runs one command line (none: only the `pwd`) and waits for its end; the seconds it took.
    double run(const std::string& line) {
        const auto start = Clock::now();
        write_all((line.empty() ? std::string() : line + "\n") + "pwd\n");
        while (true) {
            const auto end = seen_.find("Remote working directory:");
            if (end != std::string::npos) {
                const auto eol = seen_.find('\n', end);
                if (eol != std::string::npos) {
                    seen_.erase(0, eol + 1);
                    return seconds_since(start);
                }
            }
            if (seen_.size() > 65536) seen_.erase(0, seen_.size() - 4096);  // only the tail matters
            pollfd p{from_, POLLIN, 0};
            const int left = 600'000 - static_cast<int>(seconds_since(start) * 1000);
            if (left <= 0 || ::poll(&p, 1, left) <= 0) die("the sftp session did not answer within 600 s");
            char buffer[4096];
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) die("the sftp session ended (login refused?)");
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    [[noreturn]] static void die(const char* why) {
        std::fprintf(stderr, "failed: %s\n", why);
        std::exit(1);
    }
    void write_all(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
            if (n <= 0) die("cannot write to the sftp session");
            done += static_cast<std::size_t>(n);
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string seen_;
};

// The explorer's transfer commands as the page sends them, through the real dispatcher of an
// application whose connection map holds the benchmark's logged-in connection as "conn-1".
class ExplorerCommands {
  public:
    explicit ExplorerCommands(std::shared_ptr<ssh::SharedConnection> handle) {
        auto connections = app_.state->ssh_connections;
        app_.shell->runtime().block_on([connections, handle]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            ssh::control::SshConnectionEntry entry;
            entry.info.id = "conn-1";
            entry.connection = handle;
            (*map)["conn-1"] = std::move(entry);
        }());
    }
    // The command's answer (the transfer's id), then its end event; the seconds from the call to
    // the "transfer-complete-<id>" event.
    double transfer(const std::string& command, const std::string& local, const std::string& remote) {
        boost::json::object args{{"connectionId", "conn-1"}, {"localPath", local}, {"remotePath", remote}};
        const auto start = Clock::now();
        auto answer = app_.shell->call(command, boost::json::serialize(args));
        if (!answer.resolved) {
            std::fprintf(stderr, "%s: %s\n", command.c_str(), answer.json.c_str());
            std::exit(1);
        }
        const std::string id(boost::json::parse(answer.json).as_string());
        if (!app_.shell->wait_for_event("transfer-complete-" + id, std::chrono::minutes(10))) {
            std::fprintf(stderr, "%s: no transfer-complete event within 10 minutes\n", command.c_str());
            std::exit(1);
        }
        return seconds_since(start);
    }

  private:
    quorv::test::TestApp app_;
};

}  // namespace

int main(int argc, char** argv) {
    const int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (auto reason = testpeers::skip_reason(); !reason.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", reason.c_str());
        return 1;
    }
    auto options = testpeers::SshdOptions::root_with_passwords();
    options.extra_lines = {std::string("Ciphers ") + kCipher, "Subsystem sftp /usr/lib/openssh/sftp-server"};
    auto sshd = testpeers::Sshd::start(options);
    const passwd* user = ::getpwnam(sshd->user().c_str());
    const std::string home = user->pw_dir;
    const std::string remote = home + "/bench-sftp.bin";
    const std::string remote_up = home + "/bench-sftp-up.bin";
    testpeers::TempDir local_dir("quorv-bench-sftp");
    const std::string local = (local_dir.path() / "source.bin").string();
    const std::string local_down = (local_dir.path() / "down.bin").string();
    run_shell("head -c " + std::to_string(mib) + "M /dev/urandom > " + local + " && cp " + local + " " +
              remote + " && chown " + sshd->user() + " " + remote);

    // OpenSSH's master connection, in the foreground so that it ends by its id; ssh and scp ride on
    // it, logged in before their clocks as our connection is.
    const std::string pass = "sshpass -p '" + std::string(testpeers::kPassword) + "' ";
    const std::string opts =
        "-q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -c " + std::string(kCipher) + " ";
    const std::string target = sshd->user() + "@127.0.0.1";
    const std::string control = (local_dir.path() / "control").string();
    auto master =
        testpeers::Child::start({"sshpass", "-p", testpeers::kPassword, "ssh", "-M", "-N", "-S", control,
                                 "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-c",
                                 kCipher, "-p", std::to_string(sshd->port()), target});
    for (int i = 0; i < 3000 && !fs::exists(control); ++i) ::usleep(20'000);
    if (!fs::exists(control)) {
        std::fprintf(stderr, "failed: the ControlMaster connection did not come up within 60 s\n");
        return 1;
    }
    const std::string on_master = " -o ControlPath=" + control + " -o ControlMaster=no ";
    const std::string ssh = "ssh " + opts + on_master + "-p " + std::to_string(sshd->port()) + " " + target;
    const std::string scp = "scp " + opts + on_master + "-P " + std::to_string(sshd->port()) + " ";
    const std::string at_host = target + ":";
    // The sftp session fed by a pipe, logged in here, before any clock.
    PipedSftp sftp(pass + "sftp " + opts + "-P " + std::to_string(sshd->port()) + " " + target);

    runtime::Runtime rt{2, 2};
    auto client = login(rt, *sshd);
    auto handle = std::make_shared<ssh::SharedConnection>(client);
    auto progress = std::make_shared<ProgressClock>();
    std::uint64_t events = 0;
    records::EventSink sink = [progress, &events](std::string_view name, std::string payload) {
        ++events;
        if (!name.starts_with("transfer-progress-")) return;
        const auto at = payload.find("\"bytesTransferred\":");
        if (at == std::string::npos) return;
        progress->marks.emplace_back(Clock::now(), std::strtoull(payload.c_str() + at + 19, nullptr, 10));
    };
    // Every run writes the same files again.
    sftp::TransferContext context{handle, "bench", sink, sftp::ExistingTarget::replace, {}, {}};
    if (const char* only = std::getenv("BENCH_UPLOAD_ONLY"); only && std::string_view(only) == "1") {
        for (int run = 0; run < runs; ++run) {
            progress->reset();
            const double cpu = cpu_seconds();
            auto up = rt.block_on(sftp::upload_local_path(context, local, remote_up));
            const double s = seconds_since(progress->start);
            const auto end = Clock::now();
            if (!up) {
                std::fprintf(stderr, "upload: %s\n", up.message().c_str());
                return 1;
            }
            const double total = mib * 1048576.0;
            std::printf(
                "upload %.2fs %.1f MiB/s (quarters %.1f %.1f %.1f %.1f MiB/s; %.2fs CPU; %.2fs after the "
                "last byte went)\n",
                s, mib / s, progress->rate(0, 0.25, total), progress->rate(0.25, 0.5, total),
                progress->rate(0.5, 0.75, total), progress->rate(0.75, 1, total), cpu_seconds() - cpu,
                std::chrono::duration<double>(end - progress->reached(total)).count());
            std::fflush(stdout);
            fs::remove(remote_up);
        }
        fs::remove(remote);
        return 0;
    }

    ExplorerCommands explorer(handle);
    const std::string local_text = (local_dir.path() / "source.b64").string();
    run_shell("base64 " + local + " > " + local_text);
    std::vector<double> ours_down, ours_up, ref_down, ref_up, sftp_down, sftp_up, scp_down, scp_up, bound_up,
        decode_alone;
    long peak = 0;
    const double bytes = static_cast<double>(mib) * 1024 * 1024;
    for (int run = 0; run < runs; ++run) {
        ours_down.push_back(explorer.transfer("sftp_download", local_down, remote));
        run_shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        ref_down.push_back(timed_shell(words({ssh, " base64 ", remote, " | base64 -d > ", local_down})));
        run_shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        sftp_down.push_back(sftp.run(words({"get ", remote, " ", local_down})));
        run_shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        scp_down.push_back(timed_shell(words({scp, at_host, remote, " ", local_down})));
        run_shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));

        reset_peak_rss();
        ours_up.push_back(explorer.transfer("sftp_upload", local, remote_up));
        peak = std::max(peak, peak_rss_kib());
        run_shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        ref_up.push_back(
            timed_shell(words({"base64 ", local, " | ", ssh, " 'base64 -d > ", remote_up, "'"})));
        run_shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        sftp_up.push_back(sftp.run(words({"put ", local, " ", remote_up})));
        run_shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        scp_up.push_back(timed_shell(words({scp, local, " ", at_host, remote_up})));
        run_shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        // What the transport itself allows: the decoder alone, and text already encoded sent through
        // ssh and decoded by the host into nothing.
        decode_alone.push_back(timed_shell("base64 -d < " + local_text + " > /dev/null"));
        bound_up.push_back(timed_shell(
            words({"dd if=", local_text, " bs=1M status=none | ", ssh, " 'base64 -d > /dev/null'"})));
        std::printf(
            "run %d: download %.2fs (ssh base64 %.2fs, sftp %.2fs, scp %.2fs)  upload %.2fs (ssh base64 "
            "%.2fs, sftp %.2fs, scp %.2fs)\n",
            run + 1, ours_down.back(), ref_down.back(), sftp_down.back(), scp_down.back(), ours_up.back(),
            ref_up.back(), sftp_up.back(), scp_up.back());
        std::fflush(stdout);
    }
    const double md = median(ours_down), mu = median(ours_up);
    std::printf("download: %.1f MiB/s, ratio to ssh base64 %.2f, to sftp get %.2f, to scp %.2f\n",
                bytes / md / 1048576.0, median(ref_down) / md, median(sftp_down) / md, median(scp_down) / md);
    std::printf("upload:   %.1f MiB/s, ratio to ssh base64 %.2f, to sftp put %.2f, to scp %.2f\n",
                bytes / mu / 1048576.0, median(ref_up) / mu, median(sftp_up) / mu, median(scp_up) / mu);
    std::printf(
        "the transport's own bound: base64 -d alone %.1f MiB/s, text through ssh into base64 -d > /dev/null "
        "%.1f MiB/s (ours %.2f of it)\n",
        bytes / median(decode_alone) / 1048576.0, bytes / median(bound_up) / 1048576.0,
        median(bound_up) / mu);
    std::printf("peak resident memory during the upload: %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    fs::remove(remote);
    return 0;
}
