// Transfer throughput (not run by CI): a file of BENCH_MIB MiB downloaded and uploaded through the
// transfers' own code (base64 over an exec channel, the verified write) against OpenSSH doing the
// same work on the same sshd in the same run: `ssh h base64 f | base64 -d > f` and
// `base64 f | ssh h 'base64 -d > f'`, the cipher pinned on the server for both, files on the same
// file system. OpenSSH's sftp get/put and scp each way are timed in the same run as references of
// their own. Prints each run, the median ratios, and the peak resident memory of this process
// during the upload. The upload's bound is measured beside it: the host's `base64 -d` alone, and
// text already encoded sent by `ssh` into `base64 -d > /dev/null`. The transfers get an event sink as the
// page's would, and the upload's own progress events give its throughput in its first and last quarter (a
// rate that falls as the file goes on shows a queue or a buffer that grows).
//   bench_sftp <MiB> <runs>   (scripts/bench-sftp.sh builds and runs it as root)
// BENCH_UPLOAD_ONLY=1 runs our upload alone, run after run, for a profiler attached to it.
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

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "records/event.hpp"
#include "runtime/runtime.hpp"
#include "sftp/transfer.hpp"
#include "ssh/client/client.hpp"
#include "ssh/userauth/login.hpp"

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
void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    shell(command);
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
    shell("head -c " + std::to_string(mib) + "M /dev/urandom > " + local + " && cp " + local + " " + remote +
          " && chown " + sshd->user() + " " + remote);

    const std::string ssh = "sshpass -p '" + std::string(testpeers::kPassword) +
                            "' ssh -q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -c " +
                            kCipher + " -p " + std::to_string(sshd->port()) + " " + sshd->user() +
                            "@127.0.0.1";
    const std::string sftp = "sshpass -p '" + std::string(testpeers::kPassword) +
                             "' sftp -q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -c " +
                             kCipher + " -P " + std::to_string(sshd->port()) + " " + sshd->user() +
                             "@127.0.0.1";

    const std::string scp = "sshpass -p '" + std::string(testpeers::kPassword) +
                            "' scp -q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -c " +
                            kCipher + " -P " + std::to_string(sshd->port()) + " ";
    const std::string at_host = sshd->user() + "@127.0.0.1:";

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
    sftp::TransferContext context{handle, "bench", sink};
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

    const std::string local_text = (local_dir.path() / "source.b64").string();
    shell("base64 " + local + " > " + local_text);
    std::vector<double> up_first, up_last;
    std::vector<double> ours_down, ours_up, ref_down, ref_up, sftp_down, sftp_up, scp_down, scp_up, bound_up,
        decode_alone;
    long peak = 0;
    const double bytes = static_cast<double>(mib) * 1024 * 1024;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        auto down = rt.block_on(sftp::download_remote_file(context, remote, local_down));
        ours_down.push_back(seconds_since(start));
        if (!down) {
            std::fprintf(stderr, "download: %s\n", down.message().c_str());
            return 1;
        }
        shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        ref_down.push_back(timed_shell(words({ssh, " base64 ", remote, " | base64 -d > ", local_down})));
        shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        sftp_down.push_back(
            timed_shell(words({"echo 'get ", remote, " ", local_down, "' | ", sftp, " >/dev/null"})));
        shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));
        scp_down.push_back(timed_shell(words({scp, at_host, remote, " ", local_down})));
        shell(words({"cmp -s ", local, " ", local_down, " && rm -f ", local_down}));

        reset_peak_rss();
        progress->reset();
        start = Clock::now();
        auto up = rt.block_on(sftp::upload_local_path(context, local, remote_up));
        ours_up.push_back(seconds_since(start));
        peak = std::max(peak, peak_rss_kib());
        up_first.push_back(progress->rate(0, 0.25, bytes));
        up_last.push_back(progress->rate(0.75, 1, bytes));
        if (!up) {
            std::fprintf(stderr, "upload: %s\n", up.message().c_str());
            return 1;
        }
        shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        ref_up.push_back(
            timed_shell(words({"base64 ", local, " | ", ssh, " 'base64 -d > ", remote_up, "'"})));
        shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        sftp_up.push_back(
            timed_shell(words({"echo 'put ", local, " ", remote_up, "' | ", sftp, " >/dev/null"})));
        shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        scp_up.push_back(timed_shell(words({scp, local, " ", at_host, remote_up})));
        shell(words({"cmp -s ", local, " ", remote_up, " && rm -f ", remote_up}));
        // What the transport itself allows: the decoder alone, and text already encoded sent through
        // ssh and decoded by the host into nothing.
        decode_alone.push_back(timed_shell("base64 -d < " + local_text + " > /dev/null"));
        bound_up.push_back(timed_shell(
            words({"dd if=", local_text, " bs=1M status=none | ", ssh, " 'base64 -d > /dev/null'"})));
        std::printf(
            "run %d: download %.2fs (ssh base64 %.2fs, sftp %.2fs, scp %.2fs)  upload %.2fs (ssh base64 "
            "%.2fs, "
            "sftp %.2fs, scp %.2fs)\n",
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
    std::printf("upload by quarter: first %.1f MiB/s, last %.1f MiB/s (%llu events in all)\n",
                median(up_first), median(up_last), static_cast<unsigned long long>(events));
    std::printf("peak resident memory during the upload: %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    fs::remove(remote);
    return 0;
}
