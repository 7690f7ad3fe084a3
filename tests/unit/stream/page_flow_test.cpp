/*
 * Checks how acknowledgements from pages reach the flow windows registered under an event name or
 * a page and channel number. A stream is added first, its page opened, and then a watch binds the
 * two; from there the tests emit bytes straight into the window and acknowledge through the flow.
 * Whether the window is held shows if the acknowledgement arrived.
 */
#include <gtest/gtest.h>

#include "stream/page_flow.hpp"

namespace quorv::stream {
namespace {

// With a limit of 100, a single emit of 100 bytes to a watched window is enough to hold it.
std::shared_ptr<FlowWindow> small_window() {
    return std::make_shared<FlowWindow>(FlowOptions{.limit = 100});
}

TEST(PageFlow, RoutesAcknowledgementsByEventToTheViewingPage) {
    auto flow = PageFlow::create();
    auto a = small_window();
    auto b = small_window();
    // The registration has to stay in a variable: destroying it removes the stream, and later
    // acknowledgements would find nothing.
    auto ra = flow->add("pty-data-a", a);
    auto rb = flow->add("pty-data-b", b);
    flow->page_opened(1);
    ASSERT_TRUE(flow->watch("pty-data-a", 1));
    ASSERT_TRUE(flow->watch("pty-data-b", 1));
    (void)a->emitted(100);
    (void)b->emitted(100);
    flow->page_acked(1, "pty-data-a", 100);
    EXPECT_FALSE(a->held());
    EXPECT_TRUE(b->held());
    flow->page_acked(1, "pty-data-unknown", 100);  // nothing registered: ignored
    EXPECT_TRUE(b->held());
}

TEST(PageFlow, APageThatIsNotOpenCanNeitherWatchNorAcknowledge) {
    auto flow = PageFlow::create();
    auto w = small_window();
    auto r = flow->add("ssh-data-1", w);
    EXPECT_FALSE(flow->watch("ssh-data-1", 9));  // never opened
    flow->page_opened(9);
    flow->page_gone(9);
    EXPECT_FALSE(flow->watch("ssh-data-1", 9));  // a late call of a page that closed
    // Watching the window directly with page 0 leaves its viewer open, so the first
    // acknowledgement to get through would bind page 9. The viewer still being 0 below shows that
    // the flow dropped it before the window.
    w->watch(0);
    (void)w->emitted(100);
    flow->page_acked(9, "ssh-data-1", 100);
    EXPECT_TRUE(w->held());
    EXPECT_EQ(w->snapshot().viewer, 0u);
}

TEST(PageFlow, APageGoingAwayResetsEveryStreamItWatched) {
    auto flow = PageFlow::create();
    auto mine = small_window();
    auto other = small_window();
    auto r1 = flow->add("pty-data-1", mine);
    auto r2 = flow->add("pty-data-2", other);
    flow->page_opened(1);
    flow->page_opened(2);
    ASSERT_TRUE(flow->watch("pty-data-1", 1));
    ASSERT_TRUE(flow->watch("pty-data-2", 2));
    (void)mine->emitted(100);
    (void)other->emitted(100);
    flow->page_gone(1);
    EXPECT_FALSE(mine->held());
    EXPECT_TRUE(other->held());
    EXPECT_FALSE(flow->page_open(1));
}

TEST(PageFlow, ARegistrationRemovesOnlyItsOwnStream) {
    auto flow = PageFlow::create();
    auto first = small_window();
    auto second = small_window();
    // Held by pointer so that the older registration can be destroyed while the newer one under
    // the same id lives on.
    auto r1 = std::make_unique<PageFlow::Registration>(flow->add("ssh-data-x", first));
    auto r2 = flow->add("ssh-data-x", second);  // reconnect under the same id
    r1.reset();
    EXPECT_EQ(flow->stream_count(), 1u);
    flow->page_opened(1);
    EXPECT_TRUE(flow->watch("ssh-data-x", 1));
    EXPECT_TRUE(second->snapshot().watched);
    EXPECT_FALSE(first->snapshot().watched);
    // Assigning an empty registration releases the one held before, which takes the last stream
    // out.
    r2 = PageFlow::Registration();
    EXPECT_EQ(flow->stream_count(), 0u);
}

TEST(PageFlow, AChannelsWindowIsWatchedByItsPageAndCountsOnlyItsAcknowledgements) {
    auto flow = PageFlow::create();
    flow->page_opened(1);
    flow->page_opened(2);
    auto mine = small_window();
    auto same_number = small_window();
    // Channel 5 is used on both pages, so the key must include the page. No watch call follows, as
    // adding a channel for an open page already binds its window.
    auto r1 = flow->add_channel(1, 5, mine);
    auto r2 = flow->add_channel(2, 5, same_number);
    // Watched from the start: a page that never acknowledges holds it.
    (void)mine->emitted(100);
    (void)same_number->emitted(100);
    EXPECT_TRUE(mine->held());
    flow->page_channel_acked(2, 5, 100);  // page 2's channel 5 is another channel
    EXPECT_TRUE(mine->held());
    EXPECT_FALSE(same_number->held());
    flow->page_channel_acked(1, 6, 100);  // no such channel
    EXPECT_TRUE(mine->held());
    flow->page_channel_acked(1, 5, 60);
    EXPECT_FALSE(mine->held());
    EXPECT_EQ(mine->snapshot().outstanding, 40U);
    // The page goes away: the channel is held no more, and its window leaves with its registration.
    (void)mine->emitted(100);
    // 40 bytes were still outstanding, so this emit brings the count to 140, over the limit of
    // 100.
    EXPECT_TRUE(mine->held());
    flow->page_gone(1);
    EXPECT_FALSE(mine->held());
    r1 = PageFlow::Registration();
    EXPECT_EQ(flow->stream_count(), 1U);
    // A page that is not open counts nothing on its channel.
    auto orphan = small_window();
    // Page 9 was never opened, so the window gets no viewer and even 1000 bytes leave it unheld.
    auto r3 = flow->add_channel(9, 1, orphan);
    (void)orphan->emitted(1000);
    EXPECT_FALSE(orphan->held());
}

}  // namespace
}  // namespace quorv::stream
