// The connect under its time limit on a manual ticker: a silent acceptor times out at the budget
// and its half-open connection is released; the clock stands still while a host-key question is
// open, and the connect goes on once it is answered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <cctype>
#include <future>
#include <thread>

#include "../proxy/peers.hpp"
#include "fixture.hpp"
#include "runtime/clock.hpp"
#include "ssh/control/ticker.hpp"
#include "ssh/prompt/time_limit.hpp"

namespace quorv::ssh::connect::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A connect started on the runtime; its result through a future.
using Connected = Result<std::shared_ptr<client::Client>>;
std::future<std::optional<Connected>> start(runtime::Runtime& rt, asio::awaitable<Connected> step) {
    auto boxed = [](asio::awaitable<Connected> s) -> asio::awaitable<std::optional<Connected>> {
        co_return co_await std::move(s);
    };
    return asio::co_spawn(rt.executor(), boxed(std::move(step)), asio::use_future);
}

// Whether the connection that logged in to an sshd (found by its source port) has ended.
bool logged_in_connection_ended(const std::string& log) {
    auto at = log.find("Accepted publickey for ");
    if (at == std::string::npos) return false;
    auto port_at = log.find(" port ", at) + 6;
    const std::string port = "port " + log.substr(port_at, log.find(' ', port_at) - port_at);
    std::size_t line_start = log.find('\n', at);
    while (line_start != std::string::npos && line_start + 1 < log.size()) {
        auto line_end = log.find('\n', line_start + 1);
        std::string_view line(log.data() + line_start + 1,
                              (line_end == std::string::npos ? log.size() : line_end) - line_start - 1);
        const bool ending = line.find("Connection closed by") != std::string_view::npos ||
                            line.find("Disconnected from") != std::string_view::npos ||
                            line.find("Received disconnect from") != std::string_view::npos;
        auto p = line.find(port);
        if (ending && p != std::string_view::npos &&
            (p + port.size() == line.size() ||
             !std::isdigit(static_cast<unsigned char>(line[p + port.size()]))))
            return true;
        line_start = line_end;
    }
    return false;
}

class ConnectUnderLimit : public ConnectTest {
  protected:
    control::QuestionsOpen questions_open() {
        return [this] { return tables_.host_keys.open_count() > 0 || tables_.auth.open_count() > 0; };
    }
    // Waits until the race waits for its next tick (or the attempt has ended).
    template <class T>
    bool waiting_for_tick(std::future<T>& done) {
        // A minute: a login to the test's sshd may take half of one on a loaded machine.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (ticker_.waiting() > 0) return true;
            if (done.wait_for(0s) == std::future_status::ready) return false;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Polls `condition` until it holds, for a minute at most (a login on a loaded machine).
    template <class F>
    static void await(F condition) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    }
    // Gives `n` ticks, each once the race waits for it; false when the attempt ended first.
    template <class T>
    bool run_ticks(std::future<T>& done, int n) {
        for (int i = 0; i < n; ++i) {
            if (!waiting_for_tick(done)) return false;
            ticker_.advance(250ms);
        }
        return true;
    }

    runtime::ManualClock clock_;
    control::ManualTicker ticker_{clock_, 250ms};
};

TEST_F(ConnectUnderLimit, ASilentAcceptorTimesOutAtTheBudgetAndIsReleased) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    ssh::test::TcpPeer silent{[released](int fd) {
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
        *released = true;
    }};
    const ConnectEnv e = env();
    const auto o = options();  // no ConnectTimeout, one attempt: 15 s, 60 ticks
    ASSERT_EQ(connect_budget(o, prompt::kDirectConnectBase), 15s);
    auto done =
        start(rt_, connect_under_limit(o, prompt::kDirectConnectBase,
                                       connect_via_proxy(e, "127.0.0.1", "nobody", password_login(), o,
                                                         std::nullopt, std::nullopt, silent.port(), false),
                                       ticker_, questions_open()));
    ASSERT_TRUE(run_ticks(done, 59));
    ASSERT_TRUE(waiting_for_tick(done));
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(silent.accepted(), 1);
    EXPECT_FALSE(*released);
    ticker_.advance(250ms);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    auto result = *done.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Connection failed: Connection timed out");
    for (int i = 0; i < 3000 && !*released; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*released) << "the half-open connection is closed";
}

TEST_F(ConnectUnderLimit, TheClockStandsStillWhileAHostKeyQuestionIsOpen) {
    auto sshd = testpeers::Sshd::start(testpeers::SshdOptions::root_with_passwords());
    front_.answer_host_keys_with(std::nullopt);  // the user takes their time
    const ConnectEnv e = env();
    const auto o = options();
    auto done =
        start(rt_, connect_under_limit(o, prompt::kDirectConnectBase,
                                       connect_via_proxy(e, "127.0.0.1", sshd->user(), password_login(), o,
                                                         std::nullopt, std::nullopt, sshd->port(), false),
                                       ticker_, questions_open()));
    await([&] { return tables_.host_keys.open_count() > 0; });
    ASSERT_EQ(tables_.host_keys.open_count(), 1u);
    ASSERT_TRUE(run_ticks(done, 200));  // 50 s, well past the budget
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);

    auto asked = front_.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    auto id = boost::json::parse(asked[0].payload).as_object().at("promptId").as_string();
    prompts::answer_host_key_prompt(tables_, id, true);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    auto connected = *done.get();
    ASSERT_TRUE(connected) << connected.message();
    auto out = run_command(rt_, **connected, "echo patient");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "patient\n");
}

TEST_F(ConnectUnderLimit, AnAbandonedChainReleasesTheHopsItHasConnected) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    ssh::test::TcpPeer silent{[released](int fd) {
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
        *released = true;
    }};
    auto hop_sshd = testpeers::Sshd::start(testpeers::SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "hop");
    hop_sshd->authorize(key);
    HopTarget hop;
    hop.login.key_source = client::KeyFromFile{key.private_key.string()};
    hop.host = "127.0.0.1";
    hop.user = hop_sshd->user();
    hop.port = hop_sshd->port();
    hop.options = std::make_shared<const sshconf::SessionOptions>(options());
    const std::vector<HopTarget> hops{hop};
    const ConnectEnv e = env();
    const auto o = options();
    ASSERT_EQ(connect_budget(budget_options(hops, o), budget_base(hops)), 30s);
    auto done = start(
        rt_, connect_under_limit(
                 budget_options(hops, o), budget_base(hops),
                 [](asio::awaitable<Result<ChainResult>> chain) -> asio::awaitable<Connected> {
                     auto r = co_await std::move(chain);
                     if (!r) co_return std::move(r).error();
                     co_return r->target;
                 }(connect_jump_chain(e, "127.0.0.1", "nobody", password_login(), hops, o, silent.port())),
                 ticker_, questions_open()));
    // The hop is logged in and its channel reaches the silent target before time runs out.
    await([&] { return silent.accepted() > 0; });
    ASSERT_EQ(silent.accepted(), 1);
    ASSERT_TRUE(run_ticks(done, 119));
    ASSERT_TRUE(waiting_for_tick(done));
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    EXPECT_FALSE(logged_in_connection_ended(hop_sshd->log())) << hop_sshd->log();
    ticker_.advance(250ms);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    auto result = *done.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Connection failed: Connection timed out");
    for (int i = 0; i < 3000 && !*released; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*released) << "the channel to the target is closed";
    bool hop_closed = false;
    for (int i = 0; i < 3000 && !hop_closed; ++i) {
        hop_closed = logged_in_connection_ended(hop_sshd->log());
        if (!hop_closed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(hop_closed) << hop_sshd->log();
}

}  // namespace
}  // namespace quorv::ssh::connect::test
