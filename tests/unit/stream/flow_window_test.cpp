#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <vector>

#include "runtime/clock.hpp"
#include "stream/activity.hpp"
#include "stream/flow_window.hpp"

namespace quorv::stream {
namespace {

using namespace std::chrono_literals;

FlowOptions window_of(std::size_t limit, FlowMode mode = FlowMode::Window) {
    return FlowOptions{.mode = mode, .limit = limit};
}

TEST(FlowWindow, HoldsAtTheLimitOfTheViewersUnacknowledgedBytes) {
    FlowWindow window(window_of(100));
    window.watch(7);
    (void)window.emitted(60);
    EXPECT_FALSE(window.held());
    (void)window.emitted(40);
    EXPECT_TRUE(window.held());
    window.acknowledged(8, 100);  // another page's acknowledgement does not count
    EXPECT_TRUE(window.held());
    window.acknowledged(7, 60);
    EXPECT_FALSE(window.held());
    EXPECT_EQ(window.snapshot().outstanding, 40u);
}

// What a reader that gathers small pieces asks: is the page behind, how much would the window
// still take, and has anything changed since it looked.
TEST(FlowWindow, TellsWhetherThePageIsBehindTheRoomLeftAndEveryChange) {
    FlowWindow window(window_of(100));
    EXPECT_FALSE(window.behind());  // nobody watches: nothing counts, no limit
    EXPECT_EQ(window.room(), static_cast<std::size_t>(-1));
    window.watch(7);
    EXPECT_FALSE(window.behind());
    EXPECT_EQ(window.room(), 100u);
    (void)window.emitted(30);
    EXPECT_TRUE(window.behind());
    EXPECT_TRUE(window.behind(30));  // by at least 30 bytes, not by 31
    EXPECT_FALSE(window.behind(31));
    EXPECT_EQ(window.room(), 70u);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"another page's acknowledgement", [&] { window.acknowledged(8, 10); }, false},
        {"an emit", [&] { (void)window.emitted(5); }, false},
        {"the viewer's acknowledgement", [&] { window.acknowledged(7, 10); }, true},
        {"a withdrawn emit", [&] { window.withdraw(window.emitted(5)); }, true},
        {"a new viewer", [&] { window.watch(9); }, true},
        {"the viewer going", [&] { window.page_gone(9); }, true},
        {"closing", [&] { window.close(); }, true},
    };
    for (const auto& step : steps) {
        const auto before = window.changes();
        step.act();
        EXPECT_EQ(window.changes() != before, step.changes) << step.what;
    }
    EXPECT_FALSE(window.behind());  // closed
}

TEST(FlowWindow, AWaitForAChangeEndsAtTheNextAcknowledgement) {
    boost::asio::io_context io;
    FlowWindow window(window_of(100));
    window.watch(7);
    (void)window.emitted(40);
    const auto seen = window.changes();
    bool done = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            co_await window.wait_changed(seen);
            done = true;
        },
        boost::asio::detached);
    io.poll();
    EXPECT_FALSE(done);
    window.acknowledged(7, 40);
    io.run_for(60s);
    EXPECT_TRUE(done);
}

TEST(FlowWindow, OutputWhileNobodyWatchesIsNotCounted) {
    FlowWindow window(window_of(100));
    (void)window.emitted(2u << 20);  // the flush of held output before the page is ready
    EXPECT_FALSE(window.held());
    EXPECT_EQ(window.snapshot().outstanding, 0u);
    window.watch(1);
    // Acknowledgements of that output must not open room that later output then overruns.
    window.acknowledged(1, 4096);
    (void)window.emitted(100);
    EXPECT_TRUE(window.held());
}

TEST(FlowWindow, TheFirstPageToAcknowledgeBecomesTheViewer) {
    FlowWindow window(window_of(100));
    window.watch(0);  // a view listens, its page not yet known
    (void)window.emitted(120);
    EXPECT_TRUE(window.held());
    window.acknowledged(3, 50);
    EXPECT_FALSE(window.held());
    EXPECT_EQ(window.snapshot().viewer, 3u);
    window.acknowledged(4, 70);  // bound now: page 4 does not count
    EXPECT_EQ(window.snapshot().outstanding, 70u);
}

TEST(FlowWindow, TheViewerGoingAwayResetsTheWindow) {
    FlowWindow window(window_of(100));
    window.watch(5);
    (void)window.emitted(500);
    ASSERT_TRUE(window.held());
    window.page_gone(6);
    EXPECT_TRUE(window.held());
    window.page_gone(5);
    auto after = window.snapshot();
    EXPECT_FALSE(after.held);
    EXPECT_FALSE(after.watched);
    EXPECT_EQ(after.outstanding, 0u);
    (void)window.emitted(500);  // nobody watches: not counted
    EXPECT_FALSE(window.held());
}

TEST(FlowWindow, AWithdrawnEmitCountsNoLonger) {
    FlowWindow window(window_of(100));
    window.watch(1);
    Counted counted = window.emitted(100);
    ASSERT_TRUE(window.held());
    window.withdraw(counted);
    EXPECT_FALSE(window.held());
    // A withdrawal from before a restart does not eat into the new count.
    Counted old = window.emitted(30);
    window.watch(2);
    (void)window.emitted(100);
    window.withdraw(old);
    EXPECT_TRUE(window.held());
}

TEST(FlowWindow, UnboundedAndClosedWindowsNeverHold) {
    FlowWindow serial(window_of(10, FlowMode::Unbounded));
    serial.watch(1);
    (void)serial.emitted(1000);
    EXPECT_FALSE(serial.held());

    FlowWindow closing(window_of(10));
    closing.watch(1);
    (void)closing.emitted(1000);
    ASSERT_TRUE(closing.held());
    closing.close();
    EXPECT_FALSE(closing.held());
    EXPECT_TRUE(closing.closed());
}

TEST(Activity, AHeldStreamIsActiveAndItsIdleTimeStartsWhenTheHoldEnds) {
    runtime::ManualClock clock;
    auto window = std::make_shared<FlowWindow>(FlowOptions{.limit = 100, .clock = &clock});
    Activity activity(clock, window);
    clock.advance(10s);
    EXPECT_EQ(activity.idle(), 10s);
    activity.touch();
    EXPECT_EQ(activity.idle(), 0s);

    window->watch(1);
    (void)window->emitted(100);
    clock.advance(1h);  // the page stopped acknowledging for an hour
    EXPECT_EQ(activity.idle(), 0s);
    window->acknowledged(1, 100);
    clock.advance(3s);
    EXPECT_EQ(activity.idle(), 3s);
}

}  // namespace
}  // namespace quorv::stream
