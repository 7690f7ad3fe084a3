// Local and Dynamic tunnels through a real sshd to a python3 http.server, driven with curl.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "peers/echo.hpp"
#include "peers/process.hpp"
#include "support/log_capture.hpp"
#include "tunnel/manager.hpp"
#include "tunnel/start.hpp"

namespace quorv::tunnel {
namespace {

using namespace std::chrono_literals;
using ssh::client::test::ClientPeerTest;

constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 17;

class TunnelTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sshd_ = testpeers::Sshd::start();
        auto client = password_login(*sshd_);
        ASSERT_TRUE(client);
        handle_ = std::make_shared<ssh::SharedConnection>(client);
        // The web server the tunnels lead to, serving one file of known content.
        std::string content(kFileSize, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
        std::ofstream(web_.path() / "file.bin", std::ios::binary) << content;
        expected_ = content;
        web_port_ = testpeers::free_port();
        web_server_ =
            testpeers::Child::start({"python3", "-m", "http.server", "--bind", "127.0.0.1",
                                     std::to_string(web_port_), "--directory", web_.path().string()});
        ASSERT_TRUE(testpeers::wait_listening(web_port_));
    }

    TunnelConfig config(TunnelType type, std::uint16_t local_port) const {
        return tunnel::new_tunnel_config(type, local_port, "127.0.0.1", web_port_, "c1");
    }
    Status start(const TunnelConfig& c) {
        return rt_.block_on(start_tunnel(manager_, c, handle_, rt_.executor()));
    }
    void stop(const std::string& id) { rt_.block_on(manager_.stop_tunnel(id)); }
    // Stops the tunnel, then connects to `port` as soon as the stop returns, before anything else
    // can run: the connection's descriptor (closed again) or -1.
    int stop_then_connect(const std::string& id, std::uint16_t port) {
        return rt_.block_on([&]() -> boost::asio::awaitable<int> {
            auto stopping = manager_.stop_tunnel(id);
            co_await std::move(stopping);
            const int fd = testpeers::connect_local(port);
            if (fd >= 0) ::close(fd);
            co_return fd;
        }());
    }

    // curl's output file content; `args` go before the URL.
    testpeers::RunResult curl(std::vector<std::string> args, const std::string& url, const std::string& out) {
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "60", "-o", out};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(url);
        return testpeers::run(argv);
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<testpeers::Sshd> sshd_;
    std::shared_ptr<ssh::SharedConnection> handle_;
    testpeers::TempDir web_{"quorv-tunnel-web"};
    testpeers::TempDir out_{"quorv-tunnel-out"};
    testpeers::Child web_server_;
    std::uint16_t web_port_ = 0;
    std::string expected_;
    TunnelManager manager_;
};

TEST_F(TunnelTest, ALocalTunnelCarriesADownloadAndStopsListening) {
    const auto port = testpeers::free_port();
    const auto c = config(TunnelType::Local, port);
    ASSERT_TRUE(start(c));
    const std::string out = (out_.path() / "local.bin").string();
    auto r = curl({}, "http://127.0.0.1:" + std::to_string(port) + "/file.bin", out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read(out) == expected_);
    // A second start of the running tunnel is refused and the first keeps its port.
    Status again = start(c);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Tunnel creation failed: Tunnel " + c.id + " is already running");
    stop(c.id);
    EXPECT_EQ(testpeers::connect_local(port), -1);
    // Stopped, it starts again on the same port.
    ASSERT_TRUE(start(c));
    r = curl({}, "http://127.0.0.1:" + std::to_string(port) + "/file.bin", out);
    ASSERT_EQ(r.status, 0) << r.output;
    stop(c.id);
}

TEST_F(TunnelTest, ADynamicTunnelServesEverySocksVersion) {
    const auto port = testpeers::free_port();
    const auto c = config(TunnelType::Dynamic, port);
    ASSERT_TRUE(start(c));
    const std::string proxy = "127.0.0.1:" + std::to_string(port);
    const std::string url = "http://localhost:" + std::to_string(web_port_) + "/file.bin";
    const std::string url_ip = "http://127.0.0.1:" + std::to_string(web_port_) + "/file.bin";
    for (const auto& [flag, target] : std::vector<std::pair<std::string, std::string>>{
             {"--socks4", url_ip}, {"--socks4a", url}, {"--socks5-hostname", url}, {"--socks5", url_ip}}) {
        SCOPED_TRACE(flag);
        const std::string out = (out_.path() / "dyn.bin").string();
        std::filesystem::remove(out);
        auto r = curl({flag, proxy}, target, out);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(read(out) == expected_);
    }
    // A destination the server cannot reach gets the SOCKS refusal.
    auto refused = curl({"--socks5-hostname", proxy}, "http://127.0.0.1:1/", (out_.path() / "x").string());
    EXPECT_NE(refused.status, 0);
    // Stopped, its port refuses as soon as the stop returns, and it starts again there at once.
    EXPECT_EQ(stop_then_connect(c.id, port), -1);
    ASSERT_TRUE(start(c));
    auto r = curl({"--socks5", proxy}, url_ip, (out_.path() / "again.bin").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(stop_then_connect(c.id, port), -1);
}

TEST_F(TunnelTest, StartFailuresHaveTheirSentences) {
    // A port another program holds.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto held = holder.local_endpoint().port();
    for (auto type : {TunnelType::Local, TunnelType::Dynamic}) {
        Status st = start(config(type, held));
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "Port already in use: " + std::to_string(held));
    }
    Status remote = start(config(TunnelType::Remote, testpeers::free_port()));
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message, "Not implemented: Remote port forwarding");
    Status zero = start(config(TunnelType::Dynamic, 0));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message, "Tunnel creation failed: Bad port 0");
    EXPECT_TRUE(rt_.block_on([](TunnelManager& m) -> boost::asio::awaitable<bool> {
        auto entries = co_await m.running.lock();
        co_return entries->empty();
    }(manager_)));
}

TEST_F(TunnelTest, StoppingDuringADownloadLetsItComplete) {
    const auto port = testpeers::free_port();
    const auto c = config(TunnelType::Local, port);
    ASSERT_TRUE(start(c));
    const std::string out = (out_.path() / "slow.bin").string();
    testpeers::RunResult r;
    std::thread download([&] {
        r = curl({"--limit-rate", "1M"}, "http://127.0.0.1:" + std::to_string(port) + "/file.bin", out);
    });
    std::this_thread::sleep_for(700ms);
    const auto before = std::chrono::steady_clock::now();
    stop(c.id);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
    // curl started while the tunnel listened: it must not have inherited the listener.
    EXPECT_EQ(testpeers::connect_local(port), -1);
    download.join();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read(out) == expected_);
}

TEST_F(TunnelTest, AfterTheConnectionDiedEachClientIsClosedAtOnce) {
    auto& log = ::quorv::test::LogCapture::get("debug");
    const auto port = testpeers::free_port();
    const auto c = config(TunnelType::Local, port);
    ASSERT_TRUE(start(c));
    handle_->connection->disconnect();
    log.clear();
    const std::string out = (out_.path() / "dead.bin").string();
    auto r = curl({}, "http://127.0.0.1:" + std::to_string(port) + "/file.bin", out);
    EXPECT_NE(r.status, 0);
    // The listener stays; the relay failure is logged with the tunnel's id.
    for (int i = 0; i < 600 && log.count("relay error") == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count({c.id.c_str(), "relay error: IO error: Failed to open direct-tcpip channel:"}), 1u);
    // The tunnel keeps the reason, and its listener closes: nothing can be carried any more.
    EXPECT_EQ(manager_.failures->last(c.id).value_or(""), std::string(kConnectionEndedText));
    bool closed = false;
    for (int i = 0; i < 600 && !closed; ++i) {
        closed = !testpeers::wait_listening(port, std::chrono::milliseconds(0));
        if (!closed) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(closed) << "the port still listens";
    stop(c.id);
}

// Writes all of `data` to `fd`; false when the connection failed.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at an early end.
bool read_exactly(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, into, size, 0);
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A SOCKS5 CONNECT to 127.0.0.1:`port` without authentication; true once it was granted.
bool socks5_connect(int fd, std::uint16_t port) {
    const char hello[] = {5, 1, 0};
    char chosen[2];
    if (!send_all(fd, hello, sizeof hello) || !read_exactly(fd, chosen, 2) || chosen[1] != 0) return false;
    const char request[] = {
        5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
    char reply[10];
    return send_all(fd, request, sizeof request) && read_exactly(fd, reply, sizeof reply) && reply[1] == 0;
}

// Both kinds of tunnel carry a large upload and its echo at once, every byte in its order, in
// writes of many sizes; the client's end of sending reaches the far side, whose close comes back.
TEST_F(TunnelTest, EveryTunnelCarriesAnUploadAndItsEchoIntact) {
    testpeers::EchoServer echo;
    std::string upload(9 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>((i * 7 + i / 4093) % 251);
    for (auto type : {TunnelType::Local, TunnelType::Dynamic}) {
        SCOPED_TRACE(type == TunnelType::Local ? "Local" : "Dynamic");
        const auto port = testpeers::free_port();
        auto c = config(type, port);
        c.remote_port = echo.port();
        ASSERT_TRUE(start(c));
        const int fd = testpeers::connect_local(port);
        ASSERT_GE(fd, 0);
        if (type == TunnelType::Dynamic) {
            ASSERT_TRUE(socks5_connect(fd, echo.port()));
        }
        bool sent = true;
        std::thread writer([&] {
            // Pieces from 1 byte to a little over 1 MiB, so that the copy's buffer grows and is
            // filled in part.
            std::size_t at = 0;
            for (std::size_t piece = 1; at < upload.size() && sent; piece = piece * 3 + 1) {
                const std::size_t n = std::min({piece % (1100 * 1024) + 1, upload.size() - at});
                sent = send_all(fd, upload.data() + at, n);
                at += n;
            }
            ::shutdown(fd, SHUT_WR);
        });
        std::string echoed(upload.size(), '\0');
        const bool whole = read_exactly(fd, echoed.data(), echoed.size());
        char after = 0;
        const ssize_t end = whole ? ::recv(fd, &after, 1, 0) : -1;
        writer.join();
        ::close(fd);
        EXPECT_TRUE(sent);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(echoed == upload) << "the echo differs from the upload";
        EXPECT_EQ(end, 0) << "the far side's close did not come back";
        stop(c.id);
    }
}

// A client that sends its request and at once ends its sending (`nc -N`, before the server has
// answered the channel's open) still gets the whole answer, as through `ssh -L` and `ssh -D`: its end
// of sending is not its end of listening.
TEST_F(TunnelTest, AClientThatHalfClosesAfterItsRequestGetsTheWholeAnswer) {
    testpeers::EchoServer echo;
    for (auto type : {TunnelType::Local, TunnelType::Dynamic}) {
        SCOPED_TRACE(type == TunnelType::Local ? "Local" : "Dynamic");
        const auto port = testpeers::free_port();
        auto c = config(type, port);
        c.remote_port = echo.port();
        ASSERT_TRUE(start(c));
        std::vector<std::string> nc{"timeout", "20", "nc", "-N"};
        if (type == TunnelType::Dynamic) {
            nc.insert(nc.end(), {"-X", "5", "-x", "127.0.0.1:" + std::to_string(port), "127.0.0.1",
                                 std::to_string(echo.port())});
        } else {
            nc.insert(nc.end(), {"127.0.0.1", std::to_string(port)});
        }
        std::string line;
        for (const auto& word : nc) line += (line.empty() ? "" : " ") + word;
        int answered = 0;
        for (int i = 0; i < 8; ++i) {
            auto r = testpeers::run({"sh", "-c", "printf 'PING\\n' | " + line});
            if (r.status == 0 && r.output == "PING\n") ++answered;
        }
        EXPECT_EQ(answered, 8);
        EXPECT_FALSE(manager_.failures->last(c.id)) << *manager_.failures->last(c.id);
        stop(c.id);
    }
}

// A connection the remote end refuses is the tunnel's last failure, with the SSH layer's words;
// the tunnel itself goes on.
TEST_F(TunnelTest, ARefusedRemoteEndIsKeptAsTheTunnelsFailure) {
    const auto port = testpeers::free_port();
    auto c = config(TunnelType::Local, port);
    c.remote_port = testpeers::free_port();  // nothing listens there
    ASSERT_TRUE(start(c));
    const std::string out = (out_.path() / "refused.bin").string();
    auto r = curl({}, "http://127.0.0.1:" + std::to_string(port) + "/file.bin", out);
    EXPECT_NE(r.status, 0);
    std::string last;
    for (int i = 0; i < 600 && last.empty(); ++i) {
        last = manager_.failures->last(c.id).value_or("");
        if (last.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(last.rfind("IO error: Failed to open direct-tcpip channel:", 0), 0u) << last;
    EXPECT_TRUE(testpeers::wait_listening(port)) << "the tunnel stopped";
    stop(c.id);
}

}  // namespace
}  // namespace quorv::tunnel
