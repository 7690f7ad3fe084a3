/*
 * Drives a connection's state machine through allowed and refused moves and records what its
 * listeners hear. An accepted advance returns the state that was left and tells each listener
 * once; a refused one changes nothing and tells nobody. The later tests check that order holds
 * when moves come from inside a listener or from several threads.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stream/state.hpp"

namespace quorv::stream {
namespace {

using S = ConnectionState;

TEST(StateMachine, MovesOnlyForward) {
    struct Case {
        S from;
        S to;
        bool accepted;
    };
    // Steps may be skipped, as in NotConnected to Closed, but staying in place is refused, and
    // Closed and Failed cannot replace each other.
    const Case cases[] = {
        {S::NotConnected, S::Connecting, true}, {S::Connecting, S::Connected, true},
        {S::Connected, S::Closing, true},       {S::Closing, S::Closed, true},
        {S::Connecting, S::Failed, true},       {S::NotConnected, S::Closed, true},
        {S::Connected, S::Connecting, false},   {S::Closing, S::Connected, false},
        {S::Closed, S::Failed, false},          {S::Failed, S::Closed, false},
        {S::Connected, S::Connected, false},    {S::Closed, S::NotConnected, false},
    };
    for (const auto& c : cases) {
        StateMachine machine(c.from);
        int told = 0;
        machine.listen([&](S) { ++told; });
        auto moved = machine.advance(c.to);
        EXPECT_EQ(moved.ok(), c.accepted) << state_name(c.from) << " -> " << state_name(c.to);
        EXPECT_EQ(machine.current(), c.accepted ? c.to : c.from);
        EXPECT_EQ(told, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(*moved, c.from);
        }
    }
}

TEST(StateMachine, RefusalSaysWhichMoveWasRefused) {
    StateMachine machine(S::Closed);
    auto moved = machine.advance(S::Connected);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.message(), "The connection cannot go from closed to connected.");
}

TEST(StateMachine, ListenersRunOutsideTheLockAndHearMovesInOrder) {
    StateMachine machine;
    std::vector<S> heard;
    // A listener that looks at the machine and moves it again must neither deadlock nor see
    // the second move before the first has been told to everyone.
    machine.listen([&](S s) {
        heard.push_back(s);
        // This inner move is made while Connecting is still being told. If it were delivered at
        // once, the second listener would hear Connected before Connecting and the two lists would
        // differ.
        if (s == S::Connecting) (void)machine.advance(S::Connected);
    });
    std::vector<S> second;
    machine.listen([&](S s) { second.push_back(s); });
    ASSERT_TRUE(machine.advance(S::Connecting));
    EXPECT_EQ(heard, (std::vector<S>{S::Connecting, S::Connected}));
    EXPECT_EQ(second, heard);
}

TEST(StateMachine, ConcurrentMovesAreToldOnceEachInTheOrderTheyWereMade) {
    for (int round = 0; round < 50; ++round) {
        StateMachine machine;
        std::mutex mutex;
        std::vector<S> heard;
        machine.listen([&](S s) {
            std::lock_guard lock(mutex);
            heard.push_back(s);
        });
        std::vector<std::thread> threads;
        // The threads race, so a late Connecting may be refused and the number of moves heard
        // varies by round. Only the order and the end state can be checked.
        for (S target : {S::Connecting, S::Connected, S::Closing, S::Closed, S::Failed})
            threads.emplace_back([&machine, target] { (void)machine.advance(target); });
        for (auto& t : threads) t.join();
        ASSERT_FALSE(heard.empty());
        // The comparison relies on the enumerators being declared in forward order; strictly
        // rising values also rule out a move told twice.
        for (std::size_t i = 1; i < heard.size(); ++i)
            EXPECT_LT(static_cast<int>(heard[i - 1]), static_cast<int>(heard[i]));
        // Both final states are attempted and neither can follow the other, so the last move heard
        // is whichever was accepted.
        EXPECT_TRUE(is_final(heard.back()));
        EXPECT_EQ(machine.current(), heard.back());
    }
}

TEST(StateMachine, AListenerThatThrowsDoesNotStopLaterMoves) {
    StateMachine machine;
    int told = 0;
    // Registered ahead of the counter, so the count of 2 also shows that the exception does not
    // keep a move from the listeners after it.
    machine.listen([](S) { throw std::runtime_error("listener failed"); });
    machine.listen([&](S) { ++told; });
    ASSERT_TRUE(machine.advance(S::Connecting));
    ASSERT_TRUE(machine.advance(S::Connected));
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace quorv::stream
