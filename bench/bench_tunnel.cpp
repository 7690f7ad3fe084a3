// Bulk throughput through SSH port forwarding on one sshd (127.0.0.1), same cipher for every
// client, the paths taking turns in one run (each run starts one path further on, so that no path
// always follows the same one: our paths' downloads ran slower right after another of our paths
// than right after OpenSSH's, which a fixed order charged to one path only):
//   - a Local tunnel (the tunnels panel's relay),
//   - a LocalForward (the forwarded connection of a session's local forward),
//   - OpenSSH's `ssh -N -L`,
//   - a Dynamic tunnel (the tunnels panel's SOCKS proxy) and OpenSSH's `ssh -N -D`, each reached
//     with a SOCKS5 CONNECT (its handshake is in the timed span of both).
// Each run moves BENCH_MIB MiB down (the far side sends) and up (the far side reads to the end
// and answers one byte). Prints each run with the load average and the context switches of our
// runtime's task threads (workers and connection loops) per 64 MiB, then the median ratios of ours to
// OpenSSH's, as throughput (goal: at least 0.9). Needs root (the sshd test peer). Leaves nothing behind:
// sshd, the ssh clients and the key folder go before it exits, whatever path it ends by.
//   bench_tunnel [MIB (1024)] [RUNS]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "ssh/client/client.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "ssh/userauth/login.hpp"
#include "tunnel/manager.hpp"
#include "tunnel/start.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorv;
using Clock = std::chrono::steady_clock;
// BENCH_CIPHER names another cipher for every client (aes256-gcm@openssh.com, chacha20-poly1305@openssh.com).
std::string cipher() {
    const char* named = std::getenv("BENCH_CIPHER");
    return named != nullptr && *named != 0 ? std::string(named) : std::string("aes128-gcm@openssh.com");
}

// The far side: a source that sends `bytes` to each connection and closes, and a sink that reads
// each connection to its end and answers one byte.
class FarSide {
  public:
    explicit FarSide(std::size_t bytes) : bytes_(bytes) {
        source_port_ = listen_on(source_fd_);
        sink_port_ = listen_on(sink_fd_);
        threads_.emplace_back([this] { serve(source_fd_, true); });
        threads_.emplace_back([this] { serve(sink_fd_, false); });
    }
    ~FarSide() {
        stop_ = true;
        ::shutdown(source_fd_, SHUT_RDWR);
        ::shutdown(sink_fd_, SHUT_RDWR);
        for (auto& t : threads_) t.join();
        ::close(source_fd_);
        ::close(sink_fd_);
    }
    std::uint16_t source_port() const { return source_port_; }
    std::uint16_t sink_port() const { return sink_port_; }

  private:
    static std::uint16_t listen_on(int& fd) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
            std::perror("bench listener");
            std::exit(1);
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    void serve(int listener, bool source) {
        std::vector<char> buffer(256 * 1024, 'q');
        while (!stop_) {
            int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) return;
            if (source) {
                std::size_t left = bytes_;
                while (left > 0) {
                    ssize_t n = ::write(c, buffer.data(), std::min(left, buffer.size()));
                    if (n <= 0) break;
                    left -= static_cast<std::size_t>(n);
                }
            } else {
                while (::read(c, buffer.data(), buffer.size()) > 0) {
                }
                (void)::write(c, "k", 1);
            }
            ::close(c);
        }
    }
    std::size_t bytes_;
    int source_fd_ = -1, sink_fd_ = -1;
    std::uint16_t source_port_ = 0, sink_port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

int connect_to(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        int fd = testpeers::connect_local(port);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "cannot connect to %u\n", port);
    std::exit(1);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_exactly(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A connection to `target` on 127.0.0.1 through the SOCKS5 proxy on `proxy` (no authentication,
// CONNECT to an IPv4 address).
int socks_connect(std::uint16_t proxy, std::uint16_t target) {
    int fd = connect_to(proxy);
    const std::array<std::uint8_t, 3> hello{5, 1, 0};
    std::array<std::uint8_t, 2> method{};
    const std::array<std::uint8_t, 10> request{5,
                                               1,
                                               0,
                                               1,
                                               127,
                                               0,
                                               0,
                                               1,
                                               static_cast<std::uint8_t>(target >> 8),
                                               static_cast<std::uint8_t>(target & 0xff)};
    std::array<std::uint8_t, 10> reply{};
    if (!write_all(fd, hello.data(), hello.size()) || !read_exactly(fd, method.data(), method.size()) ||
        method[1] != 0 || !write_all(fd, request.data(), request.size()) ||
        !read_exactly(fd, reply.data(), reply.size()) || reply[1] != 0) {
        std::fprintf(stderr, "SOCKS connect through %u to %u failed\n", proxy, target);
        std::exit(1);
    }
    return fd;
}

// How a path's connection is made: straight to a forwarded port, or through a SOCKS proxy.
using Connector = std::function<int()>;

Connector direct(std::uint16_t port) {
    return [port] { return connect_to(port); };
}
Connector through_socks(std::uint16_t proxy, std::uint16_t target) {
    return [proxy, target] { return socks_connect(proxy, target); };
}

// Seconds to receive everything through the connection `connect` makes.
double download(const Connector& connect, std::size_t bytes) {
    std::vector<char> buffer(256 * 1024);
    const auto start = Clock::now();
    int fd = connect();
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (got != bytes) {
        std::fprintf(stderr, "download: %zu of %zu bytes\n", got, bytes);
        std::exit(1);
    }
    return s;
}

// Seconds to send everything through the connection `connect` makes until the far side has read
// it all.
double upload(const Connector& connect, std::size_t bytes) {
    std::vector<char> buffer(256 * 1024, 'u');
    const auto start = Clock::now();
    int fd = connect();
    std::size_t left = bytes;
    while (left > 0) {
        ssize_t n = ::write(fd, buffer.data(), std::min(left, buffer.size()));
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    const bool answered = ::read(fd, &answer, 1) == 1;
    ::close(fd);
    if (left != 0 || !answered) {
        std::fprintf(stderr, "upload did not finish\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A session's local forward as its listener serves it: each connection to `port` goes to
// 127.0.0.1:`target` with the forwarded-connection routine.
asio::awaitable<void> local_forward(asio::ip::tcp::acceptor acceptor, std::uint16_t target,
                                    std::shared_ptr<ssh::SharedConnection> handle) {
    for (;;) {
        asio::ip::tcp::endpoint peer;
        auto executor = ssh::forwarding::forwarding_executor(handle, acceptor.get_executor());
        auto socket = co_await acceptor.async_accept(executor, peer, asio::use_awaitable);
        runtime::spawn_detached(
            executor,
            ssh::forwarding::serve_forward_connection(
                std::move(socket), peer, ssh::sshconf::TcpTarget{"127.0.0.1", target}, std::nullopt, handle));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Processor seconds of this process's runtime threads that run tasks (the workers and the
// connection loops) so far.
double worker_cpu_seconds() {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("quorv-worker") || name.starts_with("quorv-conn"))
            total += testpeers::cpu_seconds(task.path() / "stat");
    }
    return total;
}

// Context switches (voluntary and involuntary) of this process's runtime threads that run tasks (the
// workers and the connection loops) so far.
std::uint64_t worker_switches() {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("quorv-worker") && !name.starts_with("quorv-conn")) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.starts_with(key))
                    total += std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
            }
        }
    }
    return total;
}

// What the run started outside itself: stopped and removed on every way out (the normal end, a
// failure's exit, SIGINT or SIGTERM), so that no sshd, ssh client or folder is left behind.
struct Leftovers {
    std::unique_ptr<testpeers::Sshd> sshd;
    std::optional<testpeers::TempDir> keys;
    std::vector<testpeers::Child> clients;

    void clear() {
        clients.clear();  // each is stopped and reaped
        sshd.reset();     // sshd, its folder
        keys.reset();     // the key folder
    }
};

Leftovers& leftovers() {
    static Leftovers instance;
    return instance;
}

// SIGINT/SIGTERM: the signal is noted, and the watcher thread cleans up and ends the process.
std::atomic<int> g_stop_signal{0};

void on_stop_signal(int signal) {
    g_stop_signal.store(signal);
}

void watch_stop_signals() {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::thread([] {
        while (g_stop_signal.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fprintf(stderr, "bench_tunnel: signal %d, cleaning up\n", g_stop_signal.load());
        leftovers().clear();
        std::_Exit(130);
    }).detach();
}

int run_bench(std::size_t mib, int runs) {
    const std::size_t bytes = mib << 20;
    auto& left = leftovers();
    left.sshd = testpeers::Sshd::start();
    auto& sshd = left.sshd;
    left.keys.emplace("quorv-bench-tunnel");
    auto key = testpeers::make_key(left.keys->path(), "bench");
    sshd->authorize(key);
    FarSide far(bytes);

    runtime::Runtime rt(2, 2);
    ssh::client::ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sshd->port();
    settings.user = sshd->user();
    settings.ciphers = cipher();
    ssh::Transport transport;
    transport.fd.reset(testpeers::connect_local(sshd->port()));
    auto client =
        rt.block_on(ssh::client::Client::connect(rt.executor(), std::move(transport), settings, {}));
    if (!client) {
        std::fprintf(stderr, "connect: %s\n", client.error().message.c_str());
        return 1;
    }
    ssh::userauth::LoginContext context;
    context.credentials.password = testpeers::kPassword;
    context.user = settings.user;
    context.host = settings.host;
    context.port = settings.port;
    if (auto st = rt.block_on((*client)->authenticate(ssh::userauth::login_procedure(std::move(context))));
        !st) {
        std::fprintf(stderr, "login: %s\n", st.error().message.c_str());
        return 1;
    }
    auto handle = std::make_shared<ssh::SharedConnection>(*client);

    // Ours: a Local tunnel to each far port, and a Dynamic tunnel.
    tunnel::TunnelManager manager;
    const std::uint16_t tunnel_down = testpeers::free_port();
    const std::uint16_t tunnel_up = testpeers::free_port();
    const std::uint16_t tunnel_socks = testpeers::free_port();
    std::vector<tunnel::TunnelConfig> configs;
    for (auto [port, target] :
         {std::pair{tunnel_down, far.source_port()}, std::pair{tunnel_up, far.sink_port()}})
        configs.push_back(
            tunnel::new_tunnel_config(tunnel::TunnelType::Local, port, "127.0.0.1", target, "bench"));
    configs.push_back(tunnel::new_tunnel_config(tunnel::TunnelType::Dynamic, tunnel_socks, "", 0, "bench"));
    for (auto& config : configs) {
        if (auto st = rt.block_on(tunnel::start_tunnel(manager, config, handle, rt.executor())); !st) {
            std::fprintf(stderr, "tunnel: %s\n", st.error().message.c_str());
            return 1;
        }
    }
    if (!testpeers::wait_listening(tunnel_socks)) {
        std::fprintf(stderr, "the Dynamic tunnel did not start\n");
        return 1;
    }
    // Ours: a LocalForward to each far port.
    std::vector<std::uint16_t> forward_ports;
    for (auto target : {far.source_port(), far.sink_port()}) {
        asio::ip::tcp::acceptor acceptor(rt.executor(), {asio::ip::address_v4::loopback(), 0});
        forward_ports.push_back(acceptor.local_endpoint().port());
        runtime::spawn_detached(rt.executor(), local_forward(std::move(acceptor), target, handle));
    }
    // OpenSSH: ssh -N -L for both and ssh -N -D, same cipher.
    const std::uint16_t ssh_down = testpeers::free_port();
    const std::uint16_t ssh_up = testpeers::free_port();
    const std::uint16_t ssh_socks = testpeers::free_port();
    auto openssh = [&](std::vector<std::string> forwards, const char* log) {
        std::vector<std::string> argv{"ssh", "-N", "-c", cipher()};
        argv.insert(argv.end(), forwards.begin(), forwards.end());
        for (const std::string& a :
             {std::string("-i"), key.private_key.string(), std::string("-o"),
              std::string("IdentitiesOnly=yes"), std::string("-o"), std::string("BatchMode=yes"),
              std::string("-o"), std::string("StrictHostKeyChecking=no"), std::string("-o"),
              std::string("UserKnownHostsFile=/dev/null"), std::string("-F"), std::string("/dev/null"),
              std::string("-p"), std::to_string(sshd->port()), sshd->user() + "@127.0.0.1"})
            argv.push_back(a);
        left.clients.push_back(testpeers::Child::start(argv, {}, left.keys->path() / log));
    };
    openssh(
        {"-L", "127.0.0.1:" + std::to_string(ssh_down) + ":127.0.0.1:" + std::to_string(far.source_port()),
         "-L", "127.0.0.1:" + std::to_string(ssh_up) + ":127.0.0.1:" + std::to_string(far.sink_port())},
        "ssh-L.log");
    openssh({"-D", "127.0.0.1:" + std::to_string(ssh_socks)}, "ssh-D.log");
    if (!testpeers::wait_listening(ssh_down) || !testpeers::wait_listening(ssh_up) ||
        !testpeers::wait_listening(ssh_socks)) {
        std::fprintf(stderr, "ssh -L / ssh -D did not start\n");
        return 1;
    }

    // The processor seconds a path's client has used so far: our runtime's task threads, or the
    // ssh process that serves it.
    using CpuCounter = std::function<double()>;
    auto process_cpu = [](pid_t pid) -> CpuCounter {
        return [pid] { return testpeers::cpu_seconds("/proc/" + std::to_string(pid) + "/stat"); };
    };
    struct Path {
        const char* name;
        Connector down, up;
        bool ours;
        CpuCounter cpu;
        std::vector<double> down_s{}, up_s{}, switches{}, cpu_down_s{}, cpu_up_s{};
    };
    std::vector<Path> paths = {
        {"tunnel", direct(tunnel_down), direct(tunnel_up), true, worker_cpu_seconds},
        {"localforward", direct(forward_ports[0]), direct(forward_ports[1]), true, worker_cpu_seconds},
        {"openssh-L", direct(ssh_down), direct(ssh_up), false, process_cpu(left.clients[0].pid())},
        {"dynamic", through_socks(tunnel_socks, far.source_port()),
         through_socks(tunnel_socks, far.sink_port()), true, worker_cpu_seconds},
        {"openssh-D", through_socks(ssh_socks, far.source_port()), through_socks(ssh_socks, far.sink_port()),
         false, process_cpu(left.clients[1].pid())}};
    // BENCH_PATHS (a comma-separated list of the names above) runs only those, for profiling one.
    const char* only = std::getenv("BENCH_PATHS");
    auto selected = [&](const Path& p) {
        return only == nullptr || *only == 0 ||
               ("," + std::string(only) + ",").find(std::string(",") + p.name + ",") != std::string::npos;
    };
    const double mb = static_cast<double>(bytes) / (1 << 20);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (selected(paths[i])) chosen.push_back(i);
    for (int run = 0; run < runs; ++run) {
        std::printf("run %d, load %s\n", run + 1, load_average().c_str());
        for (std::size_t turn = 0; turn < chosen.size(); ++turn) {
            Path& p = paths[chosen[(static_cast<std::size_t>(run) + turn) % chosen.size()]];
            const std::uint64_t before = worker_switches();
            const double cpu_before = p.cpu();
            const double d = download(p.down, bytes);
            const double cpu_between = p.cpu();
            const double u = upload(p.up, bytes);
            // Both directions moved `bytes` each: per 64 MiB moved.
            const double switches =
                static_cast<double>(worker_switches() - before) * 64.0 / (2.0 * static_cast<double>(mib));
            // The client's processor time each way, per 256 MiB.
            const double per_256 = 256.0 / static_cast<double>(mib);
            const double cpu_down = (cpu_between - cpu_before) * per_256;
            const double cpu_up = (p.cpu() - cpu_between) * per_256;
            p.down_s.push_back(d);
            p.up_s.push_back(u);
            p.switches.push_back(switches);
            p.cpu_down_s.push_back(cpu_down);
            p.cpu_up_s.push_back(cpu_up);
            std::printf("  %-12s down %7.1f MiB/s  up %7.1f MiB/s  client CPU down %.2f s up %.2f s", p.name,
                        mb / d, mb / u, cpu_down, cpu_up);
            if (p.ours) std::printf("  (%.0f runtime context switches per 64 MiB)", switches);
            std::printf("\n");
        }
    }
    auto report = [&](const Path& p, const Path& reference) {
        if (p.down_s.empty() || reference.down_s.empty()) return;
        std::printf(
            "%-12s down %.2fx  up %.2fx of %s (median of %d; client CPU per 256 MiB down %.2f s against %.2f "
            "s, up %.2f s against %.2f s; %.0f runtime context switches per 64 MiB)\n",
            p.name, median(reference.down_s) / median(p.down_s), median(reference.up_s) / median(p.up_s),
            reference.name, runs, median(p.cpu_down_s), median(reference.cpu_down_s), median(p.cpu_up_s),
            median(reference.cpu_up_s), median(p.switches));
    };
    report(paths[0], paths[2]);
    report(paths[1], paths[2]);
    report(paths[3], paths[4]);
    std::printf("goal: at least 0.90x each way\n");
    std::fflush(stdout);
    left.clear();
    std::_Exit(0);  // the runtime's tasks (listeners, the session) end with the process
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (auto reason = testpeers::skip_reason(); !reason.empty()) {
        std::printf("skipped: %s\n", reason.c_str());
        return 0;
    }
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // Made before the exit handler is registered, so that it is destroyed after the handler ran.
    (void)leftovers();
    watch_stop_signals();
    // A failure anywhere (std::exit included) cleans up too.
    std::atexit([] { leftovers().clear(); });
    int code = 1;
    try {
        code = run_bench(mib, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tunnel: %s\n", e.what());
    }
    leftovers().clear();
    std::fflush(stdout);
    std::_Exit(code);
}
