/*
 * Exercises the map of live connections and the command queue that leads from it to a connection's
 * task. Callers name a connection by id; the entry found there holds the sender, while the test
 * keeps the receiver and plays the task. Dropping the entry drops its sender, and that is how a
 * task learns that its commands have ended. The later tests work on the queue itself, with several
 * producers, cancelled receives and a limit on pending input. Where coroutines take part, they run
 * on a local io_context that is restarted before each further run.
 */
#include "ssh/control/connections.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "records/records.hpp"
#include "ssh/base/error.hpp"
#include "support.hpp"

namespace quorv::ssh::control {
namespace {

using test::FakeShared;
using test::ThreadLog;

// The task's side of a registered connection. It also keeps a handle to the fake connection, so
// removing the map entry does not by itself destroy that connection.
struct Live {
    FakeShared connection;
    SshCommandReceiver commands;
};

// Registers a connection under `id` and gives its task's side.
Live add(SshConnectionMap& map, const std::string& id) {
    Live live;
    auto [sender, receiver] = make_command_queue();
    // The sender goes into the entry and no copy is kept, so the queue closes as soon as the entry
    // goes.
    live.commands = std::move(receiver);
    register_connection(
        map, SshConnectionEntry{
                 {id, "example.org", 2222, "alice"}, {}, std::move(sender), live.connection.handle});
    return live;
}

// Takes what is queued now without waiting. An empty result does not tell an idle queue from a
// closed one.
std::vector<SshCommand> drain(SshCommandReceiver& receiver) {
    std::vector<SshCommand> out;
    while (auto command = receiver.try_receive()) out.push_back(std::move(*command));
    return out;
}

TEST(SshConnections, InfoIsSentWithItsKeysInOrder) {
    SshConnectionMap map;
    auto [sender, receiver] = make_command_queue();
    // Registering works with a null connection handle, since nothing here goes through the
    // connection.
    SshConnectionInfo info = register_connection(
        map, SshConnectionEntry{{"c1", "Host.example", 2222, "Bob"}, {}, std::move(sender), nullptr});
    // The mixed case of host and user is kept as given, and the order of the keys is part of what
    // is compared.
    EXPECT_EQ(records::to_json(info), R"({"id":"c1","host":"Host.example","port":2222,"username":"Bob"})");
    ASSERT_EQ(map.count("c1"), 1u);
    EXPECT_EQ(map.at("c1").info, info);
}

TEST(SshConnections, CommandsReachTheTaskInTheOrderTheyWereQueued) {
    SshConnectionMap map;
    Live live = add(map, "c1");
    ASSERT_TRUE(send_to_connection(map, "c1", "ls\r").ok());
    ASSERT_TRUE(send_to_connection(map, "c1", "").ok());   // empty data is queued too
    ASSERT_TRUE(resize_connection(map, "c1", 0, 0).ok());  // sizes are not checked
    ASSERT_TRUE(signal_connection_ready(map, "c1").ok());
    // The explicit length is needed: built from the literal alone, the string would end at the NUL
    // byte and be empty.
    ASSERT_TRUE(send_to_connection(map, "c1", std::string("\0\xff", 2)).ok());
    std::vector<SshCommand> expected = {
        {SshCommand::Data{"ls\r"}},
        {SshCommand::Data{""}},
        {SshCommand::Resize{0, 0}},
        {SshCommand::Ready{}},
        {SshCommand::Data{std::string("\0\xff", 2)}},
    };
    EXPECT_EQ(drain(live.commands), expected);
}

TEST(SshConnections, AnUnknownIdIsNotFoundForEveryOperation) {
    SshConnectionMap map;
    Live other = add(map, "c1");
    // All five calls run while the array is built, so the checks below see their combined effect
    // on the map and on the one real connection.
    const Status results[] = {
        send_to_connection(map, "c2", "x"), resize_connection(map, "c2", 80, 24),
        signal_connection_ready(map, "c2"), disconnect_connection(map, "c2"),
        send_to_connection(map, "C1", "x"),  // ids match exactly
    };
    for (const auto& result : results) {
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(SshError::is(result.error(), SshError::Kind::connection_not_found));
    }
    EXPECT_EQ(results[0].message(), "Connection not found: c2");
    EXPECT_EQ(results[4].message(), "Connection not found: C1");
    EXPECT_TRUE(drain(other.commands).empty());
    // A lookup that inserted missing ids would show up here as a larger map.
    EXPECT_EQ(map.size(), 1u);
}

TEST(SshConnections, OnceTheTaskHasEndedQueuingFailsAndDisconnectStillSucceeds) {
    ThreadLog log;
    SshConnectionMap map;
    Live live = add(map, "c1");
    // Assigning an empty receiver destroys the old one, which closes the queue from the reading
    // end while the entry and its sender stay in the map.
    live.commands = SshCommandReceiver();  // the connection's task is gone
    for (const Status& result : {send_to_connection(map, "c1", "x"), resize_connection(map, "c1", 80, 24),
                                 signal_connection_ready(map, "c1")}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "Send error: channel closed");
        EXPECT_TRUE(SshError::is(result.error(), SshError::Kind::send_error));
    }
    // Close can no longer be delivered, yet the entry still has to be removed. The three failed
    // sends before it had left the entry in place.
    ASSERT_TRUE(disconnect_connection(map, "c1").ok());
    EXPECT_TRUE(map.empty());
    EXPECT_NE(log.only("quorv_lib::ssh::client"), "");
    EXPECT_NE(log.only("SSH disconnected: c1"), "");
}

TEST(SshConnections, DisconnectTwiceClosesOnceThenIsNotFound) {
    ThreadLog log;
    SshConnectionMap map;
    Live live = add(map, "c1");
    ASSERT_TRUE(disconnect_connection(map, "c1").ok());
    // The entry and its sender are gone by now, but Close was queued before that and can still be
    // read.
    EXPECT_EQ(drain(live.commands), std::vector<SshCommand>{{SshCommand::Close{}}});
    EXPECT_FALSE(live.connection.probe->destroyed);  // the test still holds it
    Status second = disconnect_connection(map, "c1");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "Connection not found: c1");
    EXPECT_EQ(log.count("SSH disconnected: c1"), 1u);
}

TEST(SshConnections, DroppingTheEntryEndsTheTaskAndReleasesItsConnections) {
    SshConnectionMap map;
    FakeShared hop;
    Live live;
    auto probe = live.connection.probe;
    {
        auto [sender, receiver] = make_command_queue();
        live.commands = std::move(receiver);
        // Here the connection handle is moved, unlike in add(), so the test keeps no reference to
        // it and the entry's release can destroy the connection.
        register_connection(
            map,
            SshConnectionEntry{
                {"c1", "h", 22, "u"}, {hop.handle}, std::move(sender), std::move(live.connection.handle)});
    }
    // The weak pointer watches the jump host without keeping it alive. Once the test's own handle
    // is reset, the entry's list is what holds it.
    std::weak_ptr<SharedConnection> hop_handle = hop.handle;
    hop.handle.reset();
    ASSERT_TRUE(send_to_connection(map, "c1", "a").ok());

    boost::asio::io_context io;
    std::vector<SshCommand> received;
    bool ended = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            while (auto command = co_await live.commands.receive()) received.push_back(std::move(*command));
            ended = true;
        },
        boost::asio::detached);
    // The task takes the one queued command and then suspends in receive(), because the sender in
    // the entry is still alive.
    io.poll();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_FALSE(ended);

    // A later registration under the same id replaces the entry: the old task sees the end of its
    // commands, and the old connection and its jump host are released.
    Live replacement = add(map, "c1");
    io.restart();
    io.poll();
    EXPECT_TRUE(ended);
    EXPECT_EQ(received, std::vector<SshCommand>{{SshCommand::Data{"a"}}});
    EXPECT_TRUE(probe->destroyed);
    EXPECT_TRUE(hop_handle.expired());
    // Sending by the same id now reaches the new queue; the old task's list above holds nothing
    // but "a".
    ASSERT_TRUE(send_to_connection(map, "c1", "b").ok());
    EXPECT_EQ(drain(replacement.commands), std::vector<SshCommand>{{SshCommand::Data{"b"}}});
}

TEST(SshCommandQueue, SeveralProducersKeepTheirOwnOrderAndNothingIsLost) {
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    SshConnectionMap map;
    Live live = add(map, "c1");
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&map, p] {
            // The threads share the map but nobody registers or disconnects while they run. The
            // queue is read after all of them have been joined.
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(send_to_connection(map, "c1", std::to_string(p) + ":" + std::to_string(i)).ok());
        });
    for (auto& t : producers) t.join();

    // The next number expected from each producer. Values look like "2:17", producer 2 and its
    // item 17; how the producers interleave is left open.
    std::vector<int> next(kProducers, 0);
    int total = 0;
    for (const auto& command : drain(live.commands)) {
        const auto& bytes = std::get<SshCommand::Data>(command.value).bytes;
        int p = std::stoi(bytes.substr(0, bytes.find(':')));
        int i = std::stoi(bytes.substr(bytes.find(':') + 1));
        EXPECT_EQ(i, next[p]) << "producer " << p;
        // Going on from the number seen, not from the one expected, makes a single gap fail once
        // and not for every later item.
        next[p] = i + 1;
        ++total;
    }
    // Catches values missing from the end of a producer's run, which the order check cannot
    // notice: 4 x 2000 = 8000.
    EXPECT_EQ(total, kProducers * kEach);
}

TEST(SshCommandQueue, AWaitingReceiverWakesForEachValueAndDrainsBeforeTheEnd) {
    auto queue = make_queue<int>();
    auto& sender = queue.first;
    auto& receiver = queue.second;
    boost::asio::io_context io;
    std::vector<int> received;
    bool ended = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            while (auto value = co_await receiver.receive()) received.push_back(*value);
            ended = true;
        },
        boost::asio::detached);
    io.poll();
    EXPECT_TRUE(received.empty());
    // A copy feeds the same queue and counts as a sender of its own, so the queue ends when both
    // have gone.
    auto second_sender = sender;
    ASSERT_TRUE(sender.send(1));
    io.restart();
    io.poll();
    EXPECT_EQ(received, std::vector<int>{1});
    ASSERT_TRUE(second_sender.send(2));
    ASSERT_TRUE(sender.send(3));
    // Replacing the sender with an empty one gives up its hold on the queue; the values already
    // sent stay readable.
    sender = QueueSender<int>();
    EXPECT_FALSE(sender.send(9));  // an empty sender sends nothing
    io.restart();
    io.poll();
    EXPECT_FALSE(ended);  // one sender is still alive
    second_sender = QueueSender<int>();
    io.restart();
    io.poll();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(ended);
}

// A receive that loses a race to a timer says it was cancelled (it does not throw) and takes
// nothing; the value sent afterwards is received; a closed queue ends as receive() does.
TEST(SshCommandQueue, AReceiveThatLosesItsRaceSaysSoAndTakesNothing) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto queue = make_queue<int>();
    auto& sender = queue.first;
    auto& receiver = queue.second;
    boost::asio::io_context io;
    std::vector<std::string> seen;
    auto one_wait = [&](std::chrono::milliseconds limit) -> boost::asio::awaitable<void> {
        boost::asio::steady_timer timer(io, limit);
        auto receive = [&]() -> boost::asio::awaitable<void> {
            auto receipt = co_await receiver.receive_unless_cancelled();
            // Cancellation has to be looked at first: a cancelled receive has no value either, and
            // without this branch it would be taken for the end of the queue.
            if (receipt.cancelled)
                seen.push_back("cancelled");
            else
                seen.push_back(receipt.value ? std::to_string(*receipt.value) : "end");
        };
        // With as_tuple the timer reports its cancellation as an error code. When the receive
        // wins, the aborted wait therefore does not throw.
        auto expiry = timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        // The operator cancels the loser and waits for it as well, so a cancelled receive has
        // added its word before this coroutine ends.
        co_await (receive() || std::move(expiry));
    };
    boost::asio::co_spawn(io, one_wait(std::chrono::milliseconds(10)), boost::asio::detached);
    // run_for() returns as soon as no work is left, so the 60 s are a limit and not a delay; this
    // round ends after about 10 ms.
    io.run_for(std::chrono::seconds(60));
    ASSERT_TRUE(sender.send(4));
    io.restart();
    boost::asio::co_spawn(io, one_wait(std::chrono::seconds(60)), boost::asio::detached);
    io.run_for(std::chrono::seconds(60));
    sender = QueueSender<int>();
    io.restart();
    boost::asio::co_spawn(io, one_wait(std::chrono::seconds(60)), boost::asio::detached);
    io.run_for(std::chrono::seconds(60));
    EXPECT_EQ(seen, (std::vector<std::string>{"cancelled", "4", "end"}));
}

// Input past the session's pending ceiling waits its turn: senders are served in the order they
// came once the session has written what it held; one that finds no room within its wait is refused
// with the sentence, and nothing of it is queued.
TEST(SshConnections, InputPastTheCeilingWaitsInOrderOrIsRefused) {
    using namespace std::chrono_literals;
    SshConnectionMap map;
    Live live = add(map, "c1");
    // Ten bytes of room, small enough to follow by hand. The budget is put in place before the
    // route is taken and before the first input is sent.
    map.at("c1").input = std::make_shared<InputBudget>(10);
    auto route = input_route(map, "c1");
    ASSERT_TRUE(route);
    ASSERT_TRUE(send_to_connection(map, "c1", std::string(10, 'a')));
    // Full: a sender that does not wait is refused at once.
    Status refused_now = send_to_connection(map, "c1", "b");
    ASSERT_FALSE(refused_now);
    EXPECT_EQ(refused_now.message(), "The host is not taking input; nothing more was queued.");

    boost::asio::io_context io;
    std::vector<std::string> answers;
    // The bytes are taken by value, so they live in the coroutine frame while the sender waits.
    // Success is recorded as the text itself, a refusal as its message.
    auto send = [&](std::string bytes, std::chrono::milliseconds wait) -> boost::asio::awaitable<void> {
        Status st = co_await queue_input(*route, bytes, wait);
        answers.push_back(st ? bytes : st.message());
    };
    boost::asio::co_spawn(io, send("second", 30s), boost::asio::detached);
    boost::asio::co_spawn(io, send("third", 30s), boost::asio::detached);
    io.run_for(50ms);
    EXPECT_TRUE(answers.empty());
    // The session writes its first piece: the waiting senders go in, in their order.
    auto first = live.commands.try_receive();
    ASSERT_TRUE(first);
    // Destroying the command stands for the session having written it. The ten bytes are free
    // again: "second" takes 6 and leaves 4, too few for the 5 of "third", which goes on waiting.
    first.reset();
    io.restart();
    io.run_for(200ms);
    EXPECT_EQ(answers, (std::vector<std::string>{"second"}));
    auto second = live.commands.try_receive();
    ASSERT_TRUE(second);
    // With the 6 bytes given back, "third" fits and leaves 5 of the 10 free. The 8 bytes sent next
    // cannot fit, and nothing is read during their 20 ms.
    second.reset();
    io.restart();
    io.run_for(200ms);
    EXPECT_EQ(answers, (std::vector<std::string>{"second", "third"}));
    // Nobody writes now: a sender with a short wait is refused, and nothing of it is queued.
    boost::asio::co_spawn(io, send(std::string(8, 'x'), 20ms), boost::asio::detached);
    io.restart();
    io.run_for(500ms);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "The host is not taking input; nothing more was queued.");
    auto third = live.commands.try_receive();
    ASSERT_TRUE(third);
    EXPECT_EQ(std::get<SshCommand::Data>(third->value).bytes, "third");
    EXPECT_FALSE(live.commands.try_receive());
}

}  // namespace
}  // namespace quorv::ssh::control
