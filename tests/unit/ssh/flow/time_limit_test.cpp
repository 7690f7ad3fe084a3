// The flows' connect time limit on a manual ticker against a server that accepts and never
// answers: 15 s over the target's options directly, 30 s over the first jump host's options.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <future>
#include <stdexcept>
#include <thread>

#include "fakes.hpp"
#include "runtime/clock.hpp"
#include "ssh/control/connect_timeout.hpp"
#include "ssh/control/ticker.hpp"
#include "ssh/flow/terminal.hpp"

namespace quorv::ssh::flow {
namespace {

using namespace std::chrono_literals;

// Listens on 127.0.0.1 and lets the kernel accept; nobody ever reads or writes.
class SilentAcceptor {
  public:
    SilentAcceptor() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentAcceptor() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class TimeLimitTest : public ::testing::Test {
  protected:
    TimeLimitTest() {
        env.connect.prompter = &prompter;
        env.channels = &channels;
        env.sessions = &sessions;
        env.ticker = &ticker;
        env.questions_open = [] { return false; };
    }
    std::shared_ptr<sshconf::SessionOptions> options(std::optional<std::chrono::seconds> timeout) {
        auto o = std::make_shared<sshconf::SessionOptions>(
            sshconf::build_session_options(nullptr, "127.0.0.1", server.port(), "u", false));
        o->connect_timeout = timeout;
        return o;
    }
    TerminalRequest request() {
        TerminalRequest r;
        r.connection = {"c1", "127.0.0.1", "u", server.port()};
        r.login.password = "pw";
        r.options = options(60s);  // direct: 15 + 60 + 1 = 76 s
        return r;
    }
    // Runs the connect and advances the ticker one tick at a time; the time at which it ended.
    std::chrono::milliseconds time_until_done(TerminalRequest r, std::chrono::seconds limit,
                                              std::string& message) {
        std::promise<std::string> outcome;
        auto done = outcome.get_future();
        boost::asio::co_spawn(
            rt.executor(),
            [&, r = std::move(r)]() mutable -> boost::asio::awaitable<void> {
                auto result = co_await connect_terminal(env, std::move(r));
                outcome.set_value(result ? "connected" : result.message());
            },
            boost::asio::detached);
        std::chrono::milliseconds elapsed{0};
        while (elapsed <= limit) {
            // Each tick is given only once the attempt waits for it.
            for (int i = 0; i < 30000 && ticker.waiting() == 0; ++i) {
                if (done.wait_for(0s) == std::future_status::ready) break;
                std::this_thread::sleep_for(1ms);
            }
            if (done.wait_for(0s) == std::future_status::ready) break;
            ticker.advance(control::kConnectTick);
            elapsed += control::kConnectTick;
            for (int i = 0; i < 50 && done.wait_for(0s) != std::future_status::ready && ticker.waiting() == 0;
                 ++i)
                std::this_thread::sleep_for(1ms);
        }
        message = done.get();
        return elapsed;
    }

    SilentAcceptor server;
    runtime::ManualClock clock;
    control::ManualTicker ticker{clock, control::kConnectTick};
    runtime::Runtime rt{2, 2};
    test::ScriptedPrompter prompter;
    test::CountingChannels channels;
    test::CountingSessions sessions;
    FlowEnv env;
};

TEST_F(TimeLimitTest, ADirectConnectGetsTheTargetsBudgetOverFifteenSeconds) {
    TerminalRequest r = request();
    r.options = options(10s);  // not longer than 15 s: the budget stays 15 s
    std::string message;
    auto elapsed = time_until_done(std::move(r), 100s, message);
    EXPECT_EQ(message, "Connection failed: Connection timed out");
    EXPECT_EQ(elapsed, 15s);
}

TEST_F(TimeLimitTest, AJumpConnectGetsTheFirstHopsBudgetOverThirtySeconds) {
    TerminalRequest r = request();  // the target's 60 s do not count
    JumpHostRequest hop;
    hop.key_path = "/k/none";
    hop.build = [this](KeyMaterial key) -> Result<client::HopTarget> {
        client::HopTarget t;
        t.login.key_source = std::move(key.key_source);
        t.host = "127.0.0.1";
        t.user = "hop";
        t.port = server.port();
        t.options = options(5s);  // not longer than 30 s: 30 s
        return t;
    };
    r.jump_hosts.emplace();
    r.jump_hosts->push_back(std::move(hop));
    std::string message;
    auto elapsed = time_until_done(std::move(r), 100s, message);
    EXPECT_EQ(message, "Connection failed: Connection timed out");
    EXPECT_EQ(elapsed, 30s);
}

}  // namespace
}  // namespace quorv::ssh::flow
