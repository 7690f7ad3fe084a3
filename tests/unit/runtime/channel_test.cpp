/*
 * Checks a bounded channel between coroutines: a full one makes senders wait, a closed one refuses
 * new values but still hands out those it holds, and order is kept. Helper coroutines do the sends
 * and receives that may block and report through atomics, while the test body waits for the
 * channel's waiting counts before it takes the next step.
 */
#include "runtime/channel.hpp"
#include "support.hpp"

#include <map>
#include <string>
#include <vector>

namespace quorv::runtime {
namespace {

using namespace testing;

// Callers preset `result` to -1, so that a send still waiting can be told from one that was
// accepted (1) or refused (0).
asio::awaitable<void> send_one(Channel<int>& channel, int value, std::atomic<int>& result) {
    result = (co_await channel.send(value)) ? 1 : 0;
}

asio::awaitable<void> receive_one(Channel<int>& channel, std::optional<int>& out, std::atomic<bool>& done) {
    out = co_await channel.receive();
    // Set after `out`, so a reader that sees true also sees the received value.
    done = true;
}

TEST(RuntimeChannelTest, FullChannelMakesSendersWaitAndKeepsOrder) {
    Runtime rt(4, 1);
    Channel<int> channel(2);
    ASSERT_EQ(channel.try_send(1), TrySend::sent);
    ASSERT_EQ(channel.try_send(2), TrySend::sent);
    EXPECT_EQ(channel.try_send(3), TrySend::full);
    std::atomic<int> sent{-1};
    TaskGroup tasks(rt);
    tasks.spawn(send_one(channel, 3, sent));
    // Waits until the sender is really queued; otherwise the check for -1 could pass just because
    // the task had not started.
    ASSERT_TRUE(eventually([&] { return channel.waiting_senders() == 1; }));
    EXPECT_EQ(sent, -1);
    // Taking 1 makes room for the waiting 3, which lines up behind 2, so the next receives give 2
    // and 3.
    EXPECT_EQ(rt.block_on(channel.receive()), 1);
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(rt.block_on(channel.receive()), 2);
    EXPECT_EQ(rt.block_on(channel.receive()), 3);
    EXPECT_EQ(channel.size(), 0u);
}

TEST(RuntimeChannelTest, CloseWakesBlockedSendersAndReceivers) {
    Runtime rt(4, 1);
    Channel<int> full(1);
    Channel<int> empty(1);
    ASSERT_EQ(full.try_send(0), TrySend::sent);
    std::atomic<int> sent{-1};
    // Starts with a value so that the empty result checked below can only come from the receive.
    std::optional<int> received = 99;
    std::atomic<bool> receive_done{false};
    TaskGroup tasks(rt);
    tasks.spawn(send_one(full, 1, sent));
    tasks.spawn(receive_one(empty, received, receive_done));
    ASSERT_TRUE(eventually([&] { return full.waiting_senders() == 1 && empty.waiting_receivers() == 1; }));
    full.close();
    empty.close();
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, std::nullopt);
    // The value queued before the close is still delivered, then the end.
    EXPECT_EQ(rt.block_on(full.receive()), 0);
    EXPECT_EQ(rt.block_on(full.receive()), std::nullopt);
}

TEST(RuntimeChannelTest, ClosedChannelIsDrainedInOrderThenEnds) {
    Runtime rt(2, 1);
    Channel<std::string> channel(3);
    for (std::string s : {"a", "b", "c"}) ASSERT_TRUE(rt.block_on(channel.send(s)));
    channel.close();
    EXPECT_FALSE(rt.block_on(channel.send("d")));
    EXPECT_EQ(channel.try_send("d"), TrySend::closed);
    std::vector<std::string> drained;
    while (auto value = rt.block_on(channel.receive())) drained.push_back(*value);
    EXPECT_EQ(drained, (std::vector<std::string>{"a", "b", "c"}));
}

// One starting state of a channel with room for two, and the answer expected from try_send.
// `queued` may be 2 at most, since each of the filling sends must succeed.
struct TrySendCase {
    const char* name;
    std::size_t queued;
    bool closed;
    TrySend expected;
};

class RuntimeChannelTrySendTest : public ::testing::TestWithParam<TrySendCase> {};

TEST_P(RuntimeChannelTrySendTest, ReportsOutcomeAndKeepsUnsentValue) {
    const auto c = GetParam();
    Channel<std::string> channel(2);
    for (std::size_t i = 0; i < c.queued; ++i) ASSERT_EQ(channel.try_send("x"), TrySend::sent);
    if (c.closed) channel.close();
    std::string value = "payload";
    // try_send may take the value only when it answers `sent`. With the channel both closed and
    // full, the answer is `closed`.
    EXPECT_EQ(channel.try_send(std::move(value)), c.expected);
    if (c.expected != TrySend::sent) {
        // An unsent value stays with the caller: that is what is checked here.
        EXPECT_EQ(value, "payload");  // NOLINT(bugprone-use-after-move)
    }
    EXPECT_EQ(channel.size(), c.queued + (c.expected == TrySend::sent ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeChannelTrySendTest,
                         ::testing::Values(TrySendCase{"room", 1, false, TrySend::sent},
                                           TrySendCase{"full", 2, false, TrySend::full},
                                           TrySendCase{"closed_with_room", 0, true, TrySend::closed},
                                           TrySendCase{"closed_and_full", 2, true, TrySend::closed}),
                         [](const auto& info) { return std::string(info.param.name); });

asio::awaitable<void> produce(Channel<std::pair<int, int>>& channel, int producer, int count) {
    // A refused send counts as a failure, so the channel must stay open until the producers are
    // done.
    for (int i = 0; i < count; ++i) EXPECT_TRUE(co_await channel.send({producer, i}));
}

asio::awaitable<void> consume(Channel<std::pair<int, int>>& channel, std::mutex& mutex,
                              std::map<int, std::vector<int>>& seen) {
    // Ends when the channel is closed and empty. The mutex is taken only after the await, so it is
    // never held while the coroutine is suspended.
    while (auto item = co_await channel.receive()) {
        std::lock_guard lock(mutex);
        seen[item->first].push_back(item->second);
    }
}

// Passes 800 items through three places, so producers have to wait again and again. Only the order
// within one producer is checked, as the mix between them is open.
TEST(RuntimeChannelTest, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    Runtime rt(4, 1);
    Channel<std::pair<int, int>> channel(3);
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    TaskGroup producers(rt);
    TaskGroup consumers(rt);
    constexpr int kProducers = 4;
    constexpr int kItems = 200;
    consumers.spawn(consume(channel, mutex, seen));
    for (int p = 0; p < kProducers; ++p) producers.spawn(produce(channel, p, kItems));
    ASSERT_TRUE(producers.wait());
    // The close must come between the two waits: earlier it would refuse sends, and without it the
    // consumer would never end.
    channel.close();
    ASSERT_TRUE(consumers.wait());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers));
    for (auto& [producer, items] : seen) {
        ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems)) << producer;
        for (int i = 0; i < kItems; ++i) EXPECT_EQ(items[i], i);
    }
}

}  // namespace
}  // namespace quorv::runtime
