// A race whose losing branch is itself waiting on a race (first_of inside first_of, a deadline inside
// first_of): the outer cancellation reaches the inner race while that race may be finishing. The
// hop counts below walk the two branches past each other one queue trip at a time, so every order of
// "inner race done", "caller resumed" and "cancellation delivered" is met on one thread.
#include "runtime/channel.hpp"
#include "runtime/deadline.hpp"
#include "support.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace quorv::runtime {
namespace {

using namespace testing;

asio::awaitable<int> after_hops(int hops, int value) {
    for (int i = 0; i < hops; ++i) co_await yield();
    co_return value;
}

// Waits on a timer that only a cancellation ends; a cancelled wait answers -1.
asio::awaitable<int> parked() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return ec == asio::error::operation_aborted ? -1 : 0;
}

// A deadline race that finishes after `hops`, then a wait that arms the caller's cancellation slot
// again (on memory the finished race's cancellation hook may have used).
asio::awaitable<int> deadline_then_wait(int hops) {
    std::optional<int> value = co_await with_deadline(std::chrono::hours(1), after_hops(hops, 1));
    if (!value) co_return 0;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return *value;
}

// The same shape with first_of inside first_of (a loop waiting on several sources at once).
asio::awaitable<int> nested_first_of(int hops) {
    auto won = co_await first_of(after_hops(hops, 1), parked());
    co_return won.index() == 0 ? std::get<0>(won) : 0;
}

struct Outcome {
    bool finished = false;
    std::size_t winner = 9;
    int left = 0;
    int right = 0;
};

asio::awaitable<void> run_race(asio::awaitable<int> left, int right_hops, Outcome& out) {
    auto won = co_await first_of(std::move(left), after_hops(right_hops, 2));
    out.winner = won.index();
    if (won.index() == 0)
        out.left = std::get<0>(won);
    else
        out.right = std::get<1>(won);
    // More races on the same thread reuse whatever the first one freed.
    for (int i = 0; i < 3; ++i) (void)co_await first_of(after_hops(i, 0), parked());
    out.finished = true;
}

enum class Shape { deadline_then_wait, nested_first_of };

void race_every_order(Shape shape) {
    for (int left_hops = 0; left_hops < 12; ++left_hops) {
        for (int right_hops = 0; right_hops < 12; ++right_hops) {
            SCOPED_TRACE(::testing::Message() << "left " << left_hops << " hops, right " << right_hops);
            asio::io_context context;
            Outcome out;
            asio::awaitable<int> left = shape == Shape::deadline_then_wait ? deadline_then_wait(left_hops)
                                                                           : nested_first_of(left_hops);
            asio::co_spawn(context, run_race(std::move(left), right_hops, out), asio::detached);
            context.run();
            ASSERT_TRUE(out.finished);
            ASSERT_TRUE(out.winner == 0 || out.winner == 1);
            if (out.winner == 1) {
                EXPECT_EQ(out.right, 2);
            }
        }
    }
}

TEST(RuntimeRaceCancelTest, CancellingADeadlineThatIsFinishingIsSafeInEveryOrder) {
    race_every_order(Shape::deadline_then_wait);
}

TEST(RuntimeRaceCancelTest, CancellingANestedFirstOfThatIsFinishingIsSafeInEveryOrder) {
    race_every_order(Shape::nested_first_of);
}

// Same on several worker threads, where the cancellation and the inner race's end meet by chance.
TEST(RuntimeRaceCancelTest, NestedRacesOnSeveralWorkersEndCleanly) {
    Runtime rt(4, 1);
    TaskGroup group(rt);
    std::atomic<int> finished{0};
    for (int i = 0; i < 400; ++i) {
        group.spawn([](int hops, std::atomic<int>& done) -> asio::awaitable<void> {
            Outcome out;
            co_await run_race(nested_first_of(hops % 5), (hops / 5) % 5, out);
            if (out.finished) ++done;
        }(i, finished));
    }
    ASSERT_TRUE(group.wait());
    EXPECT_EQ(group.failed(), 0);
    EXPECT_EQ(finished, 400);
}

asio::awaitable<int> take(Channel<int>& channel) {
    std::optional<int> value = co_await channel.receive();
    co_return value.value_or(-1);
}

TEST(RuntimeFirstReadyTest, EveryOpThatFinishedGivesItsValue) {
    struct Case {
        const char* name;
        std::vector<int> queued;  // per channel: a value queued beforehand, or 0 for none
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"first only", {1, 0, 0}, {1}},
        {"last only", {0, 0, 3}, {3}},
        {"all ready at once", {1, 2, 3}, {1, 2, 3}},
        {"two of three", {0, 2, 3}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context context;
        std::vector<std::unique_ptr<Channel<int>>> channels;
        for (int v : c.queued) {
            channels.push_back(std::make_unique<Channel<int>>(1));
            if (v != 0) {
                ASSERT_EQ(channels.back()->try_send(v), TrySend::sent);
            }
        }
        std::vector<int> got;
        // Named: the coroutine keeps a reference to the closure, which must outlive the run.
        auto consume = [&]() -> asio::awaitable<void> {
            std::vector<asio::awaitable<int>> ops;
            for (auto& channel : channels) ops.push_back(take(*channel));
            got = co_await first_ready(std::move(ops));
        };
        asio::co_spawn(context, consume(), asio::detached);
        context.run();
        EXPECT_EQ(got, c.expected);
        for (auto& channel : channels) EXPECT_EQ(channel->size(), 0U);
    }
}

// Producers on other workers fill three channels while one consumer waits on all three at once:
// every value arrives exactly once (a receive that lost the race must not swallow its value).
TEST(RuntimeFirstReadyTest, NoValueIsLostToACancelledReceive) {
    constexpr int kPerChannel = 3000;
    Runtime rt(4, 1);
    std::array<Channel<int>, 3> channels{Channel<int>(1), Channel<int>(1), Channel<int>(1)};
    TaskGroup group(rt);
    for (int c = 0; c < 3; ++c) {
        group.spawn([](Channel<int>& channel, int base) -> asio::awaitable<void> {
            for (int i = 0; i < kPerChannel; ++i) EXPECT_TRUE(co_await channel.send(base + i));
            channel.close();
        }(channels[static_cast<std::size_t>(c)], c * kPerChannel));
    }
    std::vector<int> seen;
    rt.block_on([&]() -> asio::awaitable<void> {
        const auto drained = [&] {
            return std::all_of(channels.begin(), channels.end(),
                               [](const Channel<int>& c) { return c.is_closed() && c.size() == 0; });
        };
        while (!drained()) {
            std::vector<asio::awaitable<int>> ops;
            for (auto& channel : channels) ops.push_back(take(channel));
            for (int v : co_await first_ready(std::move(ops)))
                if (v >= 0) seen.push_back(v);
        }
    }());
    ASSERT_TRUE(group.wait());
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(3 * kPerChannel);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(seen, all);
}

}  // namespace
}  // namespace quorv::runtime
