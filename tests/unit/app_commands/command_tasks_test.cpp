// The small pieces commands share: line endings, plug-in hook tasks, the RDP status and touch relays.
#include "ipc/plugin_hooks.hpp"
#include "ipc/rdp/rdp_status.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "support/test_shell.hpp"
#include "text/line_endings.hpp"

namespace quorv::ipc {
namespace {

// Each line feed gets a carriage return whether or not one is already there, so `dos\r\n` becomes
// `dos\r\r\n`. Input that already has such endings must not be passed through. A lone carriage
// return stays as it is.
TEST(ToCrlf, PutsACarriageReturnBeforeEveryLineFeed) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"no line feed", "no line feed"},
        {"a\n", "a\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\nb\nc", "a\r\nb\r\nc"},
        {"dos\r\n", "dos\r\r\n"},
        {"lone\rreturn", "lone\rreturn"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::to_crlf(c.in), c.out) << c.in;
}

// The names and the camel-case keys are what plug-ins receive, so the payloads are compared as
// exact text, including the key order. The port is written as a number, not as a string.
TEST(PluginHooks, NamesAndPayloads) {
    auto connected = hook_event(SessionConnectedHook{"c1", "db.example", "root"});
    EXPECT_EQ(connected.name, "session:connected");
    EXPECT_EQ(connected.payload_json, R"({"connectionId":"c1","host":"db.example","username":"root"})");
    auto disconnected = hook_event(SessionDisconnectedHook{"c1"});
    EXPECT_EQ(disconnected.name, "session:disconnected");
    EXPECT_EQ(disconnected.payload_json, R"({"connectionId":"c1"})");
    auto started = hook_event(TunnelStartedHook{"t1", 15432});
    EXPECT_EQ(started.name, "tunnel:started");
    EXPECT_EQ(started.payload_json, R"({"tunnelId":"t1","localPort":15432})");
    auto stopped = hook_event(TunnelStoppedHook{"t1"});
    EXPECT_EQ(stopped.name, "tunnel:stopped");
    EXPECT_EQ(stopped.payload_json, R"({"tunnelId":"t1"})");
}

TEST(PluginHooks, TheTaskRunsBesideTheCommandAndItsFailureStaysThere) {
    auto shell = test::TestShell::create();
    // Shared with the hook's lambda because the task runs on the runtime's executor, apart from
    // this function.
    auto seen = std::make_shared<std::promise<std::string>>();
    auto done = seen->get_future();
    start_plugin_hook_task(
        shell->runtime().executor(),
        [seen](PluginHookEvent event) -> boost::asio::awaitable<void> {
            // The value is set before the exception is thrown, so the test can see that the hook
            // ran although it then failed.
            seen->set_value(event.name + " " + event.payload_json);
            throw std::runtime_error("a plug-in failed");
            // Control does not get here; the statement is what makes the lambda a coroutine.
            co_return;
        },
        hook_event(TunnelStoppedHook{"t9"}));
    // The limit turns a task that never runs into a failed test instead of a hang in get().
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), R"(tunnel:stopped {"tunnelId":"t9"})");
    // Without a plug-in subsystem there is no dispatcher: starting the task is harmless.
    start_plugin_hook_task(shell->runtime().executor(), {}, hook_event(TunnelStoppedHook{"t9"}));
}

// An empty window name in a recorded event stands for every window. The session id becomes the end
// of the event name, so `s1` gives `rdp-status-s1`.
TEST(RdpStatus, EachStateGoesToEveryWindowUnderTheSessionsEventName) {
    auto shell = test::TestShell::create();
    auto forward = rdp_status_forwarder(shell->context(), "s1");
    forward(records::ConnectionState{records::connection_state::Connected{}});
    forward(records::ConnectionState{records::connection_state::Closed{"bye"}});
    auto events = shell->events();
    // An ASSERT, because the checks below index the first two events.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.window, "");
        EXPECT_EQ(e.name, "rdp-status-s1");
    }
    // A state without details is written with its tag alone; the closed state adds its reason.
    EXPECT_EQ(events[0].payload, R"({"state":"connected"})");
    EXPECT_EQ(events[1].payload, R"({"state":"closed","reason":"bye"})");
    // A session id that makes an invalid event name is dropped, not thrown.
    rdp_status_forwarder(shell->context(),
                         "bad id")(records::ConnectionState{records::connection_state::Connected{}});
    // Still the two events from before: the space in `bad id` cannot be part of an event name, so
    // nothing was sent.
    EXPECT_EQ(shell->events().size(), 2u);
}

// The touch channel's state is kept for the touch command before every window hears it.
TEST(RdpStatus, TheTouchChannelsStateIsKeptAndGoesToEveryWindow) {
    auto shell = test::TestShell::create();
    // The atomic is shared with the forwarder, which stores each state in it. It starts as Closed,
    // so the first case, Ready, proves that a store took place.
    auto kept = std::make_shared<std::atomic<rdp::TouchChannelState>>(rdp::TouchChannelState::Closed);
    auto forward = rdp_touch_forwarder(shell->context(), "s1", kept);
    const std::pair<rdp::TouchChannelState, const char*> cases[] = {
        {rdp::TouchChannelState::Ready, R"({"state":"ready"})"},
        {rdp::TouchChannelState::Suspended, R"({"state":"suspended"})"},
        {rdp::TouchChannelState::Closed, R"({"state":"closed"})"},
    };
    for (const auto& [state, payload] : cases) {
        forward(state);
        EXPECT_EQ(kept->load(), state);
        // Events pile up over the rounds, so the latest one is compared and not the first.
        const auto events = shell->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().window, "");
        EXPECT_EQ(events.back().name, "rdp-touch-s1");
        EXPECT_EQ(events.back().payload, payload);
    }
}

// Why a session's sound is not played goes to every window as it was said.
TEST(RdpStatus, WhyTheSoundIsNotPlayedGoesToEveryWindow) {
    auto shell = test::TestShell::create();
    // The quotes inside the message check that it is escaped as a JSON string and not pasted into
    // the payload.
    rdp_sound_forwarder(shell->context(), "s1")("Sound is not played: no \"server\"");
    const auto events = shell->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().window, "");
    EXPECT_EQ(events.back().name, "rdp-sound-s1");
    EXPECT_EQ(events.back().payload, R"({"message":"Sound is not played: no \"server\""})");
}

}  // namespace
}  // namespace quorv::ipc
