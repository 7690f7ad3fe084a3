// The connect under its time limit on a manual ticker: a silent acceptor times out at the budget
// and its half-open connection is released; the clock stands still while a host-key question is
// open, and the connect goes on once it is answered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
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

class ConnectUnderLimit : public ConnectTest {
  protected:
    control::QuestionsOpen questions_open() {
        return [this] { return tables_.host_keys.open_count() > 0 || tables_.auth.open_count() > 0; };
    }
    // Waits until the race waits for its next tick (or the attempt has ended).
    template <class T>
    bool waiting_for_tick(std::future<T>& done) {
        for (int i = 0; i < 5000; ++i) {
            if (ticker_.waiting() > 0) return true;
            if (done.wait_for(0s) == std::future_status::ready) return false;
            std::this_thread::sleep_for(1ms);
        }
        return false;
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
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    auto result = *done.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Connection failed: Connection timed out");
    for (int i = 0; i < 500 && !*released; ++i) std::this_thread::sleep_for(10ms);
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
    for (int i = 0; i < 5000 && tables_.host_keys.open_count() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(tables_.host_keys.open_count(), 1u);
    ASSERT_TRUE(run_ticks(done, 200));  // 50 s, well past the budget
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);

    auto asked = front_.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    auto id = boost::json::parse(asked[0].payload).as_object().at("promptId").as_string();
    prompts::answer_host_key_prompt(tables_, id, true);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    auto connected = *done.get();
    ASSERT_TRUE(connected) << connected.message();
    auto out = run_command(rt_, **connected, "echo patient");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "patient\n");
}

}  // namespace
}  // namespace quorv::ssh::connect::test
