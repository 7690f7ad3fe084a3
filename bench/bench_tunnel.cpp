// Bulk throughput through SSH port forwarding on one sshd (127.0.0.1), same cipher for every
// client, the paths taking turns in one run:
//   - a Local tunnel (the tunnels panel's relay),
//   - a LocalForward (the forwarded connection of a session's local forward),
//   - OpenSSH's `ssh -N -L`.
// Each run moves BENCH_MIB MiB down (the far side sends) and up (the far side reads to the end
// and answers one byte). Prints each run and the median ratio of ours to OpenSSH's, as throughput
// (goal: at least 0.9). Needs root (the sshd test peer).
//   bench_tunnel [MIB] [RUNS]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
constexpr const char* kCipher = "aes128-gcm@openssh.com";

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

// Seconds to receive everything through `port`.
double download(std::uint16_t port, std::size_t bytes) {
    std::vector<char> buffer(256 * 1024);
    const auto start = Clock::now();
    int fd = connect_to(port);
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (got != bytes) {
        std::fprintf(stderr, "download through %u: %zu of %zu bytes\n", port, got, bytes);
        std::exit(1);
    }
    return s;
}

// Seconds to send everything through `port` until the far side has read it all.
double upload(std::uint16_t port, std::size_t bytes) {
    std::vector<char> buffer(256 * 1024, 'u');
    const auto start = Clock::now();
    int fd = connect_to(port);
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
        std::fprintf(stderr, "upload through %u did not finish\n", port);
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
        auto socket = co_await acceptor.async_accept(peer, asio::use_awaitable);
        runtime::spawn_detached(
            acceptor.get_executor(),
            ssh::forwarding::serve_forward_connection(
                std::move(socket), peer, ssh::sshconf::TcpTarget{"127.0.0.1", target}, std::nullopt, handle));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (auto reason = testpeers::skip_reason(); !reason.empty()) {
        std::printf("skipped: %s\n", reason.c_str());
        return 0;
    }
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t bytes = mib << 20;

    auto sshd = testpeers::Sshd::start();
    testpeers::TempDir keys("quorv-bench-tunnel");
    auto key = testpeers::make_key(keys.path(), "bench");
    sshd->authorize(key);
    FarSide far(bytes);

    runtime::Runtime rt(2, 2);
    ssh::client::ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = sshd->port();
    settings.user = sshd->user();
    settings.ciphers = kCipher;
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

    // Ours: a Local tunnel to each far port.
    tunnel::TunnelManager manager;
    const std::uint16_t tunnel_down = testpeers::free_port();
    const std::uint16_t tunnel_up = testpeers::free_port();
    for (auto [port, target] :
         {std::pair{tunnel_down, far.source_port()}, std::pair{tunnel_up, far.sink_port()}}) {
        auto config =
            tunnel::new_tunnel_config(tunnel::TunnelType::Local, port, "127.0.0.1", target, "bench");
        if (auto st = rt.block_on(tunnel::start_tunnel(manager, config, handle, rt.executor())); !st) {
            std::fprintf(stderr, "tunnel: %s\n", st.error().message.c_str());
            return 1;
        }
    }
    // Ours: a LocalForward to each far port.
    std::vector<std::uint16_t> forward_ports;
    for (auto target : {far.source_port(), far.sink_port()}) {
        asio::ip::tcp::acceptor acceptor(rt.executor(), {asio::ip::address_v4::loopback(), 0});
        forward_ports.push_back(acceptor.local_endpoint().port());
        runtime::spawn_detached(rt.executor(), local_forward(std::move(acceptor), target, handle));
    }
    // OpenSSH: ssh -N -L for both, same cipher.
    const std::uint16_t ssh_down = testpeers::free_port();
    const std::uint16_t ssh_up = testpeers::free_port();
    auto openssh = testpeers::Child::start(
        {"ssh",
         "-N",
         "-c",
         kCipher,
         "-L",
         "127.0.0.1:" + std::to_string(ssh_down) + ":127.0.0.1:" + std::to_string(far.source_port()),
         "-L",
         "127.0.0.1:" + std::to_string(ssh_up) + ":127.0.0.1:" + std::to_string(far.sink_port()),
         "-i",
         key.private_key.string(),
         "-o",
         "IdentitiesOnly=yes",
         "-o",
         "BatchMode=yes",
         "-o",
         "StrictHostKeyChecking=no",
         "-o",
         "UserKnownHostsFile=/dev/null",
         "-F",
         "/dev/null",
         "-p",
         std::to_string(sshd->port()),
         sshd->user() + "@127.0.0.1"},
        {}, keys.path() / "ssh.log");
    if (!testpeers::wait_listening(ssh_down) || !testpeers::wait_listening(ssh_up)) {
        std::fprintf(stderr, "ssh -L did not start\n");
        return 1;
    }

    struct Path {
        const char* name;
        std::uint16_t down, up;
        std::vector<double> down_s, up_s;
    };
    std::vector<Path> paths = {{"tunnel", tunnel_down, tunnel_up, {}, {}},
                               {"localforward", forward_ports[0], forward_ports[1], {}, {}},
                               {"openssh", ssh_down, ssh_up, {}, {}}};
    const double mb = static_cast<double>(bytes) / (1 << 20);
    for (int run = 0; run < runs; ++run) {
        for (auto& p : paths) {
            const double d = download(p.down, bytes);
            const double u = upload(p.up, bytes);
            p.down_s.push_back(d);
            p.up_s.push_back(u);
            std::printf("run %d %-12s down %7.1f MiB/s  up %7.1f MiB/s\n", run + 1, p.name, mb / d, mb / u);
        }
    }
    const auto& ssh_path = paths[2];
    for (int i = 0; i < 2; ++i) {
        const auto& p = paths[i];
        std::printf("%-12s down %.2fx  up %.2fx of ssh -N -L (median of %d)\n", p.name,
                    median(ssh_path.down_s) / median(p.down_s), median(ssh_path.up_s) / median(p.up_s), runs);
    }
    std::fflush(stdout);
    std::_Exit(0);  // the runtime's tasks (listeners, the session) end with the process
}
