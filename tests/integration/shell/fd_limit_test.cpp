// The server under a low open-file limit, as another local process can push it: hundreds of idle
// connections that never authenticate must neither make it spin nor keep the page from an answer.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ws_client.hpp"

namespace quorv::shell {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A child process running the server alone with RLIMIT_NOFILE at `limit`.
class LimitedServer {
  public:
    explicit LimitedServer(rlim_t limit, const char* guests = "32") {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            rlimit r{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &r);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(in[0], STDIN_FILENO);
            ::close(out[0]);
            ::close(in[1]);
            ::execl(QUORV_FD_SERVER, QUORV_FD_SERVER, "--guests", guests, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        stdin_ = in[1];
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    }
    ~LimitedServer() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            for (int i = 0; i < 50; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return port_; }

    // User plus system CPU time used so far, in seconds.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15; ++i) {
            rest >> field;
            if (i == 14) utime = std::stoul(field);
            if (i == 15) stime = std::stoul(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::uint16_t port_ = 0;
};

TEST(FdLimit, IdleStrangersNeitherSpinTheServerNorShutOutThePage) {
    LimitedServer server(256);
    ASSERT_NE(server.port(), 0);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), server.port());

    // 400 connections that send nothing, more than the server's descriptors.
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 400; ++i) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect(endpoint, ec);
        ASSERT_FALSE(ec) << i << ": " << ec.message();
        idle.push_back(std::move(socket));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = server.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = server.cpu_seconds() - before;
    EXPECT_LT(used, 0.5) << "CPU seconds over a 2 s window while idle connections are held";

    // The page, with its cookie, still gets its answer while the idle connections stay open.
    test::UpgradeRequest page;
    page.cookie = "quorv_session_" + std::to_string(server.port()) + "=" + std::string(64, 'a');
    const auto asked = std::chrono::steady_clock::now();
    test::WsClient ws(server.port(), page);
    ASSERT_TRUE(ws.open()) << ws.status();
    EXPECT_EQ(ws.call(1, "ping"), R"({"t":"resolve","id":1,"value":"pong"})");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

TEST(FdLimit, AcceptingBacksOffWhileNoDescriptorIsFree) {
    // Without the cap on strangers the descriptors do run out: the accept loop must wait, not spin.
    LimitedServer server(256, "100000");
    ASSERT_NE(server.port(), 0);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), server.port());
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 400; ++i) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect(endpoint, ec);
        ASSERT_FALSE(ec) << i << ": " << ec.message();
        idle.push_back(std::move(socket));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = server.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(server.cpu_seconds() - before, 0.5) << "CPU seconds over a 2 s window with no descriptor free";
}

}  // namespace
}  // namespace quorv::shell
