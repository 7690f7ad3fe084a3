// The shell loop on a scripted channel: events, the Ready gate, exit payloads, UTF-8 carries,
// flow control, escapes, StdinNull, ChannelTimeout, LocalCommand and the connection log.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include "shell_fakes.hpp"
#include "ssh/log/connection_log.hpp"
#include "ssh/shellio/escapes.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "stream/page_flow.hpp"

namespace quorv::ssh::shell::test {
namespace {

// The id LoopRun gives its loop. The two event names below spell the same id out by hand, so all
// three have to change together or the helpers that compare with kData would match nothing.
const std::string kId = LoopRun::kId;
const std::string kData = "ssh-data-c1";
const std::string kExit = "ssh-exit-c1";

// Takes the event list and not the recorder, so a wait_for predicate can apply it to the events it
// is handed.
std::size_t data_bytes_in(const std::vector<Recorded>& events) {
    std::size_t n = 0;
    for (const auto& e : events)
        if (e.event == kData) n += e.payload.size();
    return n;
}

// Each test gets its own runtime and recorder. A LoopRun is a local of the test body, so its
// destructor has ended the loop before these members go away; rt_ is declared first and is
// therefore destroyed last.
class ShellLoopTest : public ::testing::Test {
  protected:
    runtime::Runtime rt_{2, 2};
    EventRecorder recorder_;
};

// Moves the options into one shared const object and returns a `prepare` function for LoopRun that
// puts it in the inputs. The lambda holds a share of its own, so the caller's options may go out
// of scope or change afterwards.
std::function<void(ShellLoopInputs&)> with_options(sshconf::SessionChannelOptions options) {
    auto shared = std::make_shared<const sshconf::SessionChannelOptions>(std::move(options));
    return [shared](ShellLoopInputs& inputs) { inputs.options = shared; };
}

// Base for tests that check typed input or timing. With 0 the typed bytes are not held for a later
// send time; with a timing set, a Close right after the typing would drop them before the channel
// saw them.
sshconf::SessionChannelOptions quiet_options() {
    sshconf::SessionChannelOptions options;
    options.obscure_keystroke_timing = 0;
    return options;
}

TEST_F(ShellLoopTest, ExitStatusIsSentThenNullLast) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    run.server(data("bye\r\n"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "bye"));
    // No end of data follows, so the loop has to finish on the status alone.
    run.server(exit_status(3));
    ASSERT_TRUE(run.finished());
    auto events = recorder_.all();
    // Fatal on purpose: with fewer than two events the unsigned `size() - 2` below would wrap
    // around.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (Recorded{kExit, "3"}));
    EXPECT_EQ(events.back(), (Recorded{kExit, "null"}));
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"3", "null"}));
}

// sshd reports the status when it reaps the command and may send the command's last output after
// it: that output is shown, before the status.
TEST_F(ShellLoopTest, OutputAfterTheExitStatusIsShownBeforeIt) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    // The three messages are queued in arrival order with the status first, while the expected
    // list has it after the output. The loop therefore has to keep the status back until the data
    // ends.
    run.server(exit_status(0));
    run.server(data("/dev/pts/3\r\n"));
    run.server(eof());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.all(),
              (std::vector<Recorded>{{kData, "/dev/pts/3\r\n"}, {kExit, "0"}, {kExit, "null"}}));
}

// A background job that keeps the output open does not keep the session: it ends shortly after
// the status with what came until then.
TEST_F(ShellLoopTest, AnOpenOutputAfterTheExitStatusEndsTheSessionSoon) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    run.server(data("early\n"));
    run.server(exit_status(3));
    // Neither an end of data nor a dropped sender comes after the status, so this passes only if
    // the loop limits its wait for more output itself.
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.data_text(kId), "early\n");
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"3", "null"}));
}

TEST_F(ShellLoopTest, EndOfDataBeforeTheStatusEndsTheSessionWithNullOnly) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    run.server(data("x"));
    run.server(eof());
    // Queued behind the end of data, which has already decided the end: the 2 is never reported
    // and the exit events are just the closing "null".
    run.server(exit_status(2));
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
    EXPECT_EQ(recorder_.data_text(kId), "x");
}

TEST_F(ShellLoopTest, ChannelGoneEndsTheSession) {
    LoopRun run(rt_, recorder_);
    // Drops the feed's sender without any message. The terminal was never made ready either, so
    // the exit event must not wait for Ready as output does.
    run.server_gone();
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

TEST_F(ShellLoopTest, OutputBeforeReadyFollowsTheForwardLinesOnceInOrder) {
    LoopRun run(rt_, recorder_, [](ShellLoopInputs& in) { in.forward_lines = {"Forward one failed"}; });
    run.server(data("one "));
    run.server(extended("two "));
    run.server(data("three"));
    // Nothing can be waited for when the point is that no event comes, so the loop gets time to
    // take in all three pieces before the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(recorder_.data_pieces(kId).empty());
    run.send(ready());
    ASSERT_TRUE(recorder_.wait_for_text(kId, "three"));
    // A second Ready must change nothing: a replay of the forward line or of the held pieces would
    // show up in the exact list below.
    run.send(ready());
    run.server(data(" four"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "four"));
    // Both output streams go out under the same data event in arrival order. The forward line
    // gains its "\r\n", and the held pieces stay separate events.
    EXPECT_EQ(recorder_.data_pieces(kId),
              (std::vector<std::string>{"Forward one failed\r\n", "one ", "two ", "three", " four"}));
}

TEST_F(ShellLoopTest, ThreeMebibytesWithoutReadyAreLetGoAtTwoOnceAndInOrder) {
    LoopRun run(rt_, recorder_);
    std::string expected;
    const std::size_t piece = 64 * 1024;
    for (int i = 0; i < 48; ++i) {  // 3 MiB
        // The letter moves on with every piece, so lost, repeated or swapped neighbours make the
        // final text differ from `expected`.
        std::string chunk(piece, static_cast<char>('a' + i % 26));
        chunk.back() = '\n';
        expected += chunk;
        run.server(data(chunk));
        // At i == 30 there are 31 pieces of 64 KiB queued, 1984 KiB in all and one piece short of
        // the 2048 KiB at which the loop lets go.
        if (i == 30) {
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(recorder_.data_bytes(kId), 0u) << "held before 2 MiB";
        }
    }
    // Still no Ready at this point: all 3 MiB must arrive because the limit was passed, both the
    // held part and what came after it.
    ASSERT_TRUE(recorder_.wait_for(
        [&](const auto& events) { return data_bytes_in(events) >= expected.size(); }, 10s));
    // A late Ready finds nothing left to release. The comparison waits until the loop has
    // finished, so a second copy of the output would be in the record by then.
    run.send(ready());
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.data_text(kId), expected);
    EXPECT_EQ(recorder_.data_pieces(kId).size(), 48u) << "one event per piece, none merged or split";
}

// Each stream needs its own carry. "\xC3" waits on the data stream while "\xE2\x82" waits on the
// extended one; with a shared carry the "\xA9" that comes next would follow the wrong bytes. The
// last "\xF0\x9F" never gets its remaining bytes, so at the end the two become a single U+FFFD,
// "\xEF\xBF\xBD".
TEST_F(ShellLoopTest, SplitCharactersStayWholePerStreamAndAnEndRemainderIsReplaced) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    run.server(data("a\xC3"));
    run.server(extended("e\xE2\x82"));
    run.server(
        data("\xA9"
             "b"));
    run.server(extended("\xAC"));
    run.server(data("\xF0\x9F"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "\xE2\x82\xAC"));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    // "\xC3\xA9" "b" is one piece, split only so that the b is not read as a hex digit.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    EXPECT_EQ(recorder_.data_pieces(kId), (std::vector<std::string>{"a", "e",
                                                                    "\xC3\xA9"
                                                                    "b",
                                                                    "\xE2\x82\xAC", "\xEF\xBF\xBD"}));
    EXPECT_EQ(recorder_.exits(kId).back(), "null");
}

TEST_F(ShellLoopTest, TypedBytesResizeAndCloseReachTheChannel) {
    LoopRun run(rt_, recorder_);
    // Sent without Ready: that gate holds back output to the terminal, not input to the channel.
    // The commands share one queue, so Close is handled after the bytes and the resize.
    run.send(typed("ls\r"));
    run.send(resize(120, 40));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.channel()->written_text(), "ls\r");
    // Read without the state's mutex, which works because the loop has finished and no longer
    // writes to it.
    EXPECT_EQ(run.channel()->resizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{120, 40}}));
    EXPECT_TRUE(run.channel()->is_closed());
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

TEST_F(ShellLoopTest, RefusedResizeOnlyLogsAndTheSessionGoesOn) {
    // Made here and not by LoopRun because fail_resize is a plain bool that has to be set before
    // the loop runs.
    auto state = std::make_shared<FakeChannelState>();
    state->fail_resize = true;
    LoopRun run(rt_, recorder_, {}, state);
    run.send(ready());
    run.send(resize(1, 1));
    run.server(data("still here"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "still here"));
    // Running out of time is the expected result: the loop is still alive, and the destructor of
    // `run` ends it.
    EXPECT_FALSE(run.finished(100ms));
}

TEST_F(ShellLoopTest, ClosedInputQueueEndsTheSession) {
    LoopRun run(rt_, recorder_);
    // Destroys the input sender with no Close command. The loop must take the closed queue as a
    // request to end and still close the channel.
    run.drop_input();
    ASSERT_TRUE(run.finished());
    EXPECT_TRUE(run.channel()->is_closed());
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

TEST_F(ShellLoopTest, FailedEmitOfChannelOutputEndsTheSession) {
    LoopRun run(rt_, recorder_);
    run.send(ready());
    run.server(data("a"));
    // The first piece has to be recorded before the refusal is switched on, or it could be the one
    // that fails. Only data events are refused, so the final "null" can still be recorded.
    ASSERT_TRUE(recorder_.wait_for_text(kId, "a"));
    recorder_.refuse_data(true);
    run.server(data("b"));
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

// The slow page: nobody acknowledges. The loop stops asking the channel for output once the
// window's worth is unacknowledged, and still answers Close at once.
TEST_F(ShellLoopTest, UnacknowledgedOutputStopsReadingAtTheWindowAndCloseStillWorks) {
    auto flow = stream::PageFlow::create();
    flow->page_opened(7);
    auto state = std::make_shared<FakeChannelState>();
    const std::string chunk = [] {
        std::string s;
        while (s.size() < 16 * 1024) s += "y\n";
        return s;
    }();
    state->endless = [chunk] { return data(chunk); };
    // Keeps the endless output back until the page watches the event. Output sent with no page
    // watching is not held, so an early start would spoil the byte counts below.
    state->flowing = false;
    LoopRun run(
        rt_, recorder_, [flow](ShellLoopInputs& in) { in.page_flow = flow; }, state);
    // `watch` keeps failing until the loop has set up its side of the flow, so it is polled for up
    // to 6000 * 5 ms = 30 s.
    for (int i = 0; i < 6000 && !flow->watch(kData, 7); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(flow->watch(kData, 7));
    run.send(ready());
    // Set before the wake-up message: the read now waiting is served from the feed, and the one
    // after it must already find the endless source.
    state->flowing = true;
    run.server(data(chunk));  // wakes the read that waits on the feed
    std::this_thread::sleep_for(500ms);
    const std::size_t reads = state->reads.load();
    const std::size_t emitted = recorder_.data_bytes(kId);
    // The loop may take one more piece while a little of the window is left, so the total can pass
    // the window by up to one chunk.
    EXPECT_LE(emitted, stream::kDefaultWindowBytes + chunk.size());
    std::this_thread::sleep_for(300ms);
    // Comparing reads and not just emitted bytes shows that the loop stops asking the channel,
    // instead of reading on and piling output up in memory.
    EXPECT_EQ(state->reads.load(), reads) << "no channel reads while the window is held";

    // The page writes half of it: reading goes on until the window is full again.
    flow->page_acked(7, kData, emitted / 2);
    ASSERT_TRUE(recorder_.wait_for([&](const auto& events) { return data_bytes_in(events) > emitted; }, 5s));
    std::this_thread::sleep_for(200ms);
    // What was emitted minus what the page acknowledged is the amount outstanding, and it has the
    // same bound as before.
    EXPECT_LE(recorder_.data_bytes(kId) - emitted / 2, stream::kDefaultWindowBytes + chunk.size());

    const auto asked = std::chrono::steady_clock::now();
    run.send(close_command());
    ASSERT_TRUE(run.finished(2s));
    // The window is full again when Close is sent, so a loop that waited for an acknowledgement
    // before looking at its input would miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(recorder_.exits(kId).back(), "null");
}

std::vector<std::string> data_payloads(const std::vector<Recorded>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.event == kData) out.push_back(e.payload);
    return out;
}

// Waits (bounded) until the loop has handled `count` more messages than at `from`: its next
// message wait has begun.
bool handled(const std::shared_ptr<FakeChannelState>& state, std::size_t from, std::size_t count) {
    for (int i = 0; i < 12000; ++i) {
        // Counts message waits that have begun. With `from` at 2 and 4 messages sent, it waits for
        // 6: the sixth wait starts after the fourth message has been dealt with.
        if (state->reads.load() >= from + count) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Waits (bounded) until the loop watches the page's flow of channel 7, then readies the terminal
// and shows one piece of output ("first\r\n"), which the page has not acknowledged yet.
void show_first_piece(LoopRun& run, stream::PageFlow& flow, EventRecorder& recorder) {
    for (int i = 0; i < 12000 && !flow.watch(kData, 7); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(flow.watch(kData, 7));
    run.send(ready());
    run.server(data("first\r\n"));
    ASSERT_TRUE(recorder.wait_for_text(kId, "first", 60s));
}

// While the page has not acknowledged the output it got, small pieces are gathered and go out as
// one event at its next acknowledgement; once it is current, a piece goes out at once.
TEST_F(ShellLoopTest, SmallPiecesWhileThePageIsBehindGoOutTogetherAtItsNextAcknowledgement) {
    auto flow = stream::PageFlow::create();
    flow->page_opened(7);
    LoopRun run(rt_, recorder_, [flow](ShellLoopInputs& in) { in.page_flow = flow; });
    ASSERT_NO_FATAL_FAILURE(show_first_piece(run, *flow, recorder_));

    const std::size_t from = run.channel()->reads.load();
    const std::vector<std::string> small = {"two\r\n", "three\r\n", "four\r\n", "five\r\n"};
    for (const auto& piece : small) run.server(data(piece));
    // Without this wait the next check would also pass if the loop had not yet looked at the
    // pieces. Once they are handled, their absence means that they are being gathered.
    ASSERT_TRUE(handled(run.channel(), from, small.size()));
    EXPECT_EQ(data_payloads(recorder_.all()), (std::vector<std::string>{"first\r\n"}));

    // Acknowledges exactly the 7 bytes of "first\r\n". The page is then current, which releases
    // the four gathered pieces as one event.
    flow->page_acked(7, kData, std::string("first\r\n").size());
    ASSERT_TRUE(recorder_.wait_for_text(kId, "five", 60s));
    EXPECT_EQ(data_payloads(recorder_.all()),
              (std::vector<std::string>{"first\r\n", "two\r\nthree\r\nfour\r\nfive\r\n"}));

    // The merged event has 5 + 7 + 6 + 6 = 24 bytes. Acknowledging all of them makes the page
    // current again, so "six" needs no further acknowledgement to go out.
    flow->page_acked(7, kData, data_payloads(recorder_.all()).back().size());
    run.server(data("six\r\n"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "six", 60s));
    EXPECT_EQ(data_payloads(recorder_.all()).back(), "six\r\n");
}

// What is gathered when the session ends goes out before its end, in order.
TEST_F(ShellLoopTest, GatheredOutputIsShownBeforeTheEnd) {
    auto flow = stream::PageFlow::create();
    flow->page_opened(7);
    LoopRun run(rt_, recorder_, [flow](ShellLoopInputs& in) { in.page_flow = flow; });
    ASSERT_NO_FATAL_FAILURE(show_first_piece(run, *flow, recorder_));
    run.server(data("tail\r\n"));
    // Gathering does not keep the streams apart: this piece joins the data piece before it in one
    // event, in arrival order.
    run.server(extended("err\r\n"));
    // The page never acknowledges "first", so the end of data itself has to push the gathered text
    // out ahead of the exit event.
    run.server(eof());
    ASSERT_TRUE(run.finished(60s));
    EXPECT_EQ(recorder_.all(),
              (std::vector<Recorded>{{kData, "first\r\n"}, {kData, "tail\r\nerr\r\n"}, {kExit, "null"}}));
}

TEST_F(ShellLoopTest, OutputWhileNoPageWatchesIsNotHeld) {
    // No page_opened call follows, so there is a flow but nobody to acknowledge. A loop that
    // counted the window anyway would stall before the end of data.
    auto flow = stream::PageFlow::create();
    auto state = std::make_shared<FakeChannelState>();
    // Declared before `run`, whose destructor waits for the loop, so the counter outlives the
    // calls that capture it by reference. It yields 96 pieces of 16 KiB, 1.5 MiB in all, and then
    // the end of data.
    std::atomic<int> left{96};
    state->endless = [&left] {
        if (left-- > 0) return data(std::string(16 * 1024, 'z'));
        return eof();
    };
    LoopRun run(
        rt_, recorder_, [flow](ShellLoopInputs& in) { in.page_flow = flow; }, state);
    run.send(ready());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.data_bytes(kId), 96u * 16u * 1024u);
}

TEST_F(ShellLoopTest, StdinNullDropsTypedBytes) {
    auto options = quiet_options();
    options.stdin_null = true;
    LoopRun run(rt_, recorder_, with_options(options));
    run.send(typed("secret\r"));
    // Close travels in the same queue behind the typed bytes, so when the loop has finished they
    // have been handled and an empty channel means they were dropped.
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.channel()->written_text(), "");
}

TEST_F(ShellLoopTest, TildeDotTerminatesWithoutSendingTheInput) {
    LoopRun run(rt_, recorder_, with_options(quiet_options()));
    // The tilde counts as an escape because it follows "\r", at the start of a line. The "echo\r"
    // before it arrived in the same command and is not written either.
    run.send(typed("echo\r~."));
    ASSERT_TRUE(run.finished());
    EXPECT_TRUE(run.channel()->is_closed());
    EXPECT_EQ(run.channel()->written_text(), "");
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

TEST_F(ShellLoopTest, EscapeHelpBreakAndRekeyActLocally) {
    LoopRun run(rt_, recorder_, with_options(quiet_options()));
    run.send(ready());
    run.send(typed("~?"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "Supported escape sequences:"));
    // Two escapes in a row: after "~B" the input still counts as being at a line start, so "~R" is
    // recognised too. Only the "ok" after them is ordinary input for the channel.
    run.send(typed("~B~Rok"));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    const std::string help = shellio::escape_help_text('~');
    EXPECT_EQ(recorder_.data_text(kId).substr(0, help.size()), help);
    EXPECT_EQ(run.channel()->breaks, 1);
    EXPECT_EQ(run.channel()->rekeys, 1);
    EXPECT_EQ(run.channel()->written_text(), "ok");
}

TEST_F(ShellLoopTest, EscapesNeedATerminal) {
    // LoopRun takes a single `prepare` function, so the options are set here together with `pty`
    // and not through with_options.
    LoopRun run(rt_, recorder_, [](ShellLoopInputs& in) {
        in.options = std::make_shared<const sshconf::SessionChannelOptions>(quiet_options());
        in.pty = false;
    });
    run.send(typed("~."));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    // The same bytes that end a session with a terminal are plain data without one and reach the
    // channel unchanged.
    EXPECT_EQ(run.channel()->written_text(), "~.");
}

TEST_F(ShellLoopTest, ListConnectionsShowsTheSessionLabel) {
    LoopRun run(rt_, recorder_, with_options(quiet_options()));
    run.send(ready());
    run.send(typed("~#"));
    ASSERT_TRUE(recorder_.wait_for_text(kId, "#0 session (interactive, example.test:22)"));
}

TEST_F(ShellLoopTest, ChannelTimeoutClosesAnIdleSessionWithItsNotice) {
    auto options = quiet_options();
    // The x11 entry comes first, so a loop that took the first timeout in the list would wait 60 s
    // and miss the bounds below. The entry has to be chosen by its channel type.
    options.channel_timeouts = {{"x11", std::chrono::duration<double>(60)},
                                {"session", std::chrono::duration<double>(1)}};
    LoopRun run(rt_, recorder_, with_options(options));
    const auto started = std::chrono::steady_clock::now();
    // Bounds well under the x11 channel's 60 s, whose timeout must not be the one that fired.
    ASSERT_TRUE(run.finished(45s));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 30s);
    EXPECT_TRUE(run.channel()->is_closed());
    // Ready was never sent, yet the notice is shown: the end of the session does not leave it
    // behind the gate.
    EXPECT_EQ(recorder_.data_pieces(kId),
              (std::vector<std::string>{"\r\nClosed after 1s without activity (ChannelTimeout).\r\n"}));
    EXPECT_EQ(recorder_.exits(kId), (std::vector<std::string>{"null"}));
}

TEST_F(ShellLoopTest, TypingKeepsTheChannelTimeoutAway) {
    auto options = quiet_options();
    // The pattern "*" has to cover the session channel as well.
    options.channel_timeouts = {{"*", std::chrono::duration<double>(1)}};
    LoopRun run(rt_, recorder_, with_options(options));
    // Eight keystrokes 250 ms apart span 2 s, twice the timeout, while no single gap comes near 1
    // s.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(250ms);
        run.send(typed("x"));
    }
    EXPECT_FALSE(run.finished(10ms)) << "alive after 2 s of typing";
    // With the typing stopped the loop ends by itself, which shows that the timeout was in force
    // during the check above.
    ASSERT_TRUE(run.finished(4s));
}

TEST_F(ShellLoopTest, LocalCommandOutputIsShownWithOneCarriageReturnPerLine) {
    auto options = quiet_options();
    // The doubled backslashes leave the escapes to printf, which prints a, LF, b, CR LF, c. The
    // bare LF gains a CR, the existing CR LF stays as it is, and nothing is added after the final
    // c.
    options.local_command = "printf 'a\\nb\\r\\nc'";
    LoopRun run(rt_, recorder_, [&](ShellLoopInputs& in) {
        in.options = std::make_shared<const sshconf::SessionChannelOptions>(options);
        in.runtime = &rt_;
    });
    run.send(ready());
    ASSERT_TRUE(recorder_.wait_for_text(kId, "c"));
    EXPECT_EQ(recorder_.data_text(kId), "a\r\nb\r\nc");
}

TEST_F(ShellLoopTest, ObfuscatedKeystrokesLeaveOnTheTimerAndCloseDropsWhatIsHeld) {
    auto options = quiet_options();
    options.obscure_keystroke_timing = 400;
    LoopRun run(rt_, recorder_, with_options(options));
    // Taken before the send, so the measured time includes the whole hold and cannot come out
    // shorter than it.
    const auto typed_at = std::chrono::steady_clock::now();
    run.send(typed("ab"));
    for (int i = 0; i < 6000 && run.channel()->written_text().empty(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(run.channel()->written_text(), "ab");
    EXPECT_GE(std::chrono::steady_clock::now() - typed_at, 300ms) << "held until the send time";
    std::this_thread::sleep_for(500ms);
    {
        // The loop is still running and may be sending a ping at this moment, so the counter is
        // read under the mutex.
        std::lock_guard lock(run.channel()->mutex);
        EXPECT_GT(run.channel()->pings, 0) << "chaff keeps the rhythm";
    }
    // These bytes are waiting for the next send time when Close arrives. They are discarded, so
    // the channel still has just the earlier "ab".
    run.send(typed("zz"));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.channel()->written_text(), "ab");
}

TEST_F(ShellLoopTest, ConnectionLogLinesAreShownAfterReady) {
    auto log = std::make_shared<log::ConnectionLog>(1, log::OpenSshLogLevel::info,
                                                    std::vector<log::LogVerboseEntry>{});
    // One line is in the log before the loop exists and another is added while it waits for Ready.
    // Both must be held and then shown in order, each with "\r\n" added.
    log->append_line("Authenticated to example.test");
    LoopRun run(rt_, recorder_, [log](ShellLoopInputs& in) { in.connection_log = log; });
    std::this_thread::sleep_for(100ms);
    log->append_line("later line");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(recorder_.data_pieces(kId).empty());
    run.send(ready());
    ASSERT_TRUE(recorder_.wait_for_text(kId, "later line\r\n"));
    EXPECT_EQ(recorder_.data_text(kId), "Authenticated to example.test\r\nlater line\r\n");
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    log->append_line("after the end");
    // Lines fed to the terminal are no longer in the log. This one stays there to be taken because
    // the loop detached from the log when it ended, and the exact list shows that the earlier
    // lines are gone.
    EXPECT_EQ(log->take_lines(), (std::vector<std::string>{"after the end"})) << "the terminal feed ended";
}

}  // namespace
}  // namespace quorv::ssh::shell::test

namespace quorv::ssh::shell::test {
namespace {

TEST_F(ShellLoopTest, TheScrollbackMirrorGetsTheTerminalTextButNotTheStartLines) {
    auto log = std::make_shared<log::ConnectionLog>(1, log::OpenSshLogLevel::info,
                                                    std::vector<log::LogVerboseEntry>{});
    log->append_line("before the session");
    // Declared before `run`, because the mirror uses both by reference from the loop's thread
    // until `run` has been destroyed.
    std::mutex mutex;
    std::vector<std::string> mirrored;
    LoopRun run(rt_, recorder_, [&](ShellLoopInputs& in) {
        in.connection_log = log;
        in.mirror = [&](std::string_view id, std::string_view text) {
            std::lock_guard lock(mutex);
            mirrored.push_back(std::string(id) + ":" + std::string(text));
        };
    });
    // Arrives before Ready, so it is held first. It must still reach the mirror exactly once.
    run.server(data("out"));
    run.send(ready());
    ASSERT_TRUE(recorder_.wait_for_text(kId, "out"));
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    std::lock_guard lock(mutex);
    // The log line is part of the terminal text checked below but is missing here: it went to the
    // page without going through the mirror.
    EXPECT_EQ(mirrored, (std::vector<std::string>{"c1:out"}));
    EXPECT_EQ(recorder_.data_text(kId), "before the session\r\nout");
}

}  // namespace
}  // namespace quorv::ssh::shell::test

namespace quorv::ssh::shell::test {
namespace {

// Waiting for a slow page is not idleness: a held window keeps ChannelTimeout away.
TEST_F(ShellLoopTest, AHeldWindowCountsAsActivityForChannelTimeout) {
    auto flow = stream::PageFlow::create();
    flow->page_opened(5);
    auto state = std::make_shared<FakeChannelState>();
    state->endless = [] { return data(std::string(16 * 1024, 'y')); };
    // The flood starts only after page 5 watches the event; before that nothing would count
    // against the window and it would never fill.
    state->flowing = false;
    auto options = quiet_options();
    options.channel_timeouts = {{"session", std::chrono::duration<double>(1)}};
    auto shared = std::make_shared<const sshconf::SessionChannelOptions>(options);
    LoopRun run(
        rt_, recorder_,
        [&](ShellLoopInputs& in) {
            in.page_flow = flow;
            in.options = shared;
        },
        state);
    for (int i = 0; i < 6000 && !flow->watch(kData, 5); ++i) std::this_thread::sleep_for(5ms);
    run.send(ready());
    state->flowing = true;
    run.server(data("start"));
    // Two and a half times the 1 s timeout with no reads and no typing, so just the held window
    // can be keeping the session open.
    EXPECT_FALSE(run.finished(2500ms)) << "closed while the page was behind";
    flow->page_gone(5);  // nobody watches: output flows again and reading goes on
    run.send(close_command());
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(recorder_.data_text(kId).find("ChannelTimeout"), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::shell::test

namespace quorv::ssh::shell::test {
namespace {

// Off the runtime's workers LocalCommand cannot reach a blocking pool: the terminal says so and
// the session goes on.
TEST(ShellLoopLocalCommand, ALocalCommandThatCannotRunIsShownAndTheSessionGoesOn) {
    boost::asio::io_context io;
    EventRecorder recorder;
    auto state = std::make_shared<FakeChannelState>();
    auto [feed_sender, feed_receiver] = control::make_queue<client::ChannelMessage>();
    auto [input_sender, input_receiver] = control::make_command_queue();
    auto options = quiet_options();
    options.local_command = "echo never";
    ShellLoopInputs inputs;
    inputs.channel = std::make_unique<FakeShellChannel>(state, std::move(feed_receiver));
    inputs.connection_id = "lc";
    inputs.input = std::move(input_receiver);
    inputs.output = recorder.output();
    inputs.events = recorder.events();
    inputs.options = std::make_shared<const sshconf::SessionChannelOptions>(options);
    // A plain bool is enough: the completion handler sets it on the runner thread, and the test
    // reads it after the join.
    bool finished = false;
    boost::asio::co_spawn(io, run_shell_loop(std::move(inputs)),
                          [&](std::exception_ptr) { finished = true; });
    // Nothing runs until the thread below drives `io`, so both messages are already queued when
    // the loop starts.
    input_sender.send(ready());
    feed_sender.send(data("after"));
    // run_for returns as soon as the loop has completed and no work is left, and after 3 s
    // otherwise, so the join below cannot hang on a stuck loop.
    std::thread runner([&] { io.run_for(3s); });
    EXPECT_TRUE(recorder.wait_for_text("lc", "after", 3s));
    input_sender.send(close_command());
    runner.join();
    EXPECT_TRUE(finished);
    const std::string shown = recorder.data_text("lc");
    // Looks just for the prefix, as the reason shown after it is not fixed here; the full text is
    // printed if the prefix is missing.
    EXPECT_NE(shown.find("LocalCommand: "), std::string::npos) << shown;
}

}  // namespace
}  // namespace quorv::ssh::shell::test
