// Transfer throughput (not run by CI): a file of BENCH_MIB MiB downloaded and uploaded through the
// transfers' own code (base64 over an exec channel, the verified write) against OpenSSH doing the
// same work on the same sshd in the same run: `ssh h base64 f | base64 -d > f` and
// `base64 f | ssh h 'base64 -d > f'`, the cipher pinned on the server for both, files on the same
// file system. OpenSSH's sftp get/put and scp each way are timed in the same run as references of
// their own. Prints each run, the median ratios, and the peak resident memory of this process
// during the upload.
//   bench_sftp <MiB> <runs>   (scripts/bench-sftp.sh builds and runs it as root)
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
#include <unistd.h>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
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

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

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
    sftp::TransferContext context{handle, "bench", {}};

    std::vector<double> ours_down, ours_up, ref_down, ref_up, sftp_down, sftp_up, scp_down, scp_up;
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
        start = Clock::now();
        auto up = rt.block_on(sftp::upload_local_path(context, local, remote_up));
        ours_up.push_back(seconds_since(start));
        peak = std::max(peak, peak_rss_kib());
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
    std::printf("peak resident memory during the upload: %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    fs::remove(remote);
    return 0;
}
