// The event relay's text path: terminal output reaches the page as a JSON string, whether the
// front end takes text payloads itself or only JSON ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/event_relay.hpp"

namespace quorv::state {
namespace {

// Holds copies, since the views passed to a destination need not outlive the call.
struct Sent {
    std::string window;
    std::string event;
    std::string payload;
};

TEST(EventRelayText, WithoutATextDestinationTheTextGoesOutEscapedAsAJsonString) {
    auto relay = std::make_shared<EventRelay>();
    std::vector<Sent> sent;
    relay->connect([&](std::string_view window, std::string_view event, std::string payload) -> Status {
        sent.push_back({std::string(window), std::string(event), std::move(payload)});
        return ok_status();
    });
    ASSERT_TRUE(relay->send_text("ssh-data-a", "say \"hi\"\r\n\x01\\ é"));
    ASSERT_EQ(sent.size(), 1u);
    // send_text is given no window name, and the destination sees that as an empty one.
    EXPECT_EQ(sent[0].window, "");
    EXPECT_EQ(sent[0].event, "ssh-data-a");
    EXPECT_EQ(sent[0].payload, R"("say \"hi\"\r\n\u0001\\ é")");
}

// Both destinations are connected, so the test shows which one wins: the text arrives without
// quotes or escapes, and the counter proves that no JSON copy went out as well.
TEST(EventRelayText, ATextDestinationTakesTheTextAsItIs) {
    auto relay = std::make_shared<EventRelay>();
    int json_sent = 0;
    relay->connect([&](std::string_view, std::string_view, std::string) -> Status {
        ++json_sent;
        return ok_status();
    });
    std::vector<Sent> sent;
    relay->connect_text(
        [&](std::string_view window, std::string_view event, std::string_view text) -> Status {
            sent.push_back({std::string(window), std::string(event), std::string(text)});
            return ok_status();
        });
    ASSERT_TRUE(relay->send_text("ssh-data-a", "line\r\n"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "ssh-data-a");
    EXPECT_EQ(sent[0].payload, "line\r\n");
    EXPECT_EQ(json_sent, 0);
}

// Text sent too early is neither queued nor silently dropped: the caller gets a failed status with
// a readable message.
TEST(EventRelayText, WithNoDestinationTheTextIsRefusedWithASentence) {
    auto relay = std::make_shared<EventRelay>();
    auto sent = relay->send_text("ssh-data-a", "x");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.message(), "The front end is not connected yet.");
}

}  // namespace
}  // namespace quorv::state
