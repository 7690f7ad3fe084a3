// The SSH terminal against OpenSSH's sshd: exit payloads, the Ready gate, UTF-8 across chunks, a line
// typed at once, terminal size, escapes, RequestTTY and SessionType, ChannelTimeout, LocalCommand,
// StdinNull and a page that does not acknowledge its output.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "peers/process.hpp"
#include "ssh/shell/forward_only.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_transport.hpp"
#include "ssh/shellio/escapes.hpp"
#include "terminal_fixture.hpp"

namespace quorv::ssh::shell::test {
namespace {

using sshconf::RequestTty;
using sshconf::SessionType;

std::shared_ptr<const sshconf::SessionChannelOptions> share(sshconf::SessionChannelOptions options) {
    return std::make_shared<const sshconf::SessionChannelOptions>(std::move(options));
}

// Takes the events as an argument, so that it can be called inside a wait_for predicate, where the
// recorder's lock is already held.
std::size_t data_bytes_in(const std::vector<Recorded>& events, const std::string& id) {
    std::size_t n = 0;
    for (const auto& e : events)
        if (e.event == "ssh-data-" + id) n += e.payload.size();
    return n;
}

// Options for a session that runs `text` in place of a login shell. With the automatic setting
// such a session gets no remote terminal, so its output arrives without echo and without added
// carriage returns.
sshconf::SessionChannelOptions command(std::string text, RequestTty tty = RequestTty::automatic) {
    auto options = sshconf::SessionChannelOptions{};
    options.obscure_keystroke_timing = 0;
    options.remote_command = std::move(text);
    options.request_tty = tty;
    return options;
}

// The page watches the terminal's output once its loop has registered the stream (the loop
// starts on its own strand, after open_terminal has returned).
bool watch_when_registered(stream::PageFlow& flow, const std::string& event, stream::PageId page) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    // watch() gives false as long as the stream is not registered, so it is tried every 10 ms for
    // up to 30 s. Callers must check the result: without a watching page the test would not
    // exercise the flow control.
    while (!flow.watch(event, page)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class TerminalTest : public TerminalPeerTest {
  protected:
    // Terminal "t1" shown on page 3 of `flow`, watched and started: its output goes as far as
    // the page's acknowledgements let it.
    Result<Terminal> open_on_page(const std::shared_ptr<stream::PageFlow>& flow) {
        // The order matters: the page exists before the terminal opens, it watches once the stream
        // is registered, and Ready is sent last, when the page is already counted as a reader of
        // the output.
        flow->page_opened(3);
        TerminalSetup setup;
        setup.page_flow = flow;
        auto terminal = open_terminal(setup);
        if (!terminal) return terminal;
        if (!watch_when_registered(*flow, "ssh-data-t1", 3))
            return make_error(Errc::timeout, "the terminal's output was never registered");
        terminal->send(ready());
        return terminal;
    }
};

// Page 3 acknowledging all "t1" output the recorder has, every `period` once `acknowledging` is
// set, until it is stopped (or destroyed).
class AcknowledgingPage {
  public:
    // The thread keeps references to `flow` and `recorder`, so both must outlive this object. The
    // tests declare it after them, which makes its destructor join the thread first.
    AcknowledgingPage(stream::PageFlow& flow, const EventRecorder& recorder, std::chrono::milliseconds period,
                      bool acknowledging)
        : acknowledging_(acknowledging), thread_([this, &flow, &recorder, period] {
              std::size_t acknowledged = 0;
              while (!stop_.load()) {
                  // The sleep comes before the stop check of the next round, so stop() can take up
                  // to one period to return.
                  std::this_thread::sleep_for(period);
                  if (!acknowledging_.load()) continue;
                  const std::size_t shown = recorder.data_bytes("t1");
                  // Acknowledgements are increments, not totals: with 1000 bytes shown in one
                  // round and 1500 in the next, the calls pass 1000 and then 500. A round without
                  // new output passes 0.
                  flow.page_acked(3, "ssh-data-t1", shown - acknowledged);
                  acknowledged = shown;
              }
          }) {}
    ~AcknowledgingPage() { stop(); }
    AcknowledgingPage(const AcknowledgingPage&) = delete;
    AcknowledgingPage& operator=(const AcknowledgingPage&) = delete;

    void start_acknowledging() { acknowledging_ = true; }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing further.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    // Both flags stand before the thread because members are initialised in the order of
    // declaration, and the thread reads them as soon as it starts.
    std::atomic<bool> acknowledging_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(TerminalTest, ExitStatusBeforeTheEndOfOutputGivesTheNumberThenNull) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    // The background subshell keeps the output open for two seconds after the main shell has
    // exited with 3, so the exit status arrives well before the end of output. "late" would be
    // printed only after the session has ended.
    setup.channel = share(command("(sleep 2; echo late) & echo early; exit 3"));
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    EXPECT_FALSE(terminal->pty);
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    // The number reports the exit status and the null marks the end of the session, so a status
    // that arrives in time gives two exit events.
    EXPECT_EQ(recorder_.exits("t1"), (std::vector<std::string>{"3", "null"}));
    EXPECT_EQ(recorder_.all().back(), (Recorded{"ssh-exit-t1", "null"}));
    EXPECT_EQ(recorder_.data_text("t1"), "early\n") << "the session ends at the exit status";
}

TEST_F(TerminalTest, EndOfOutputBeforeTheExitStatusGivesNullOnly) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    // The shell closes its stdout and stderr and lives on for 0.3 s, which puts the end of output
    // ahead of exit status 7.
    setup.channel = share(command("printf abc; exec >&- 2>&-; sleep 0.3; exit 7"));
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    // Waits past the moment the shell exits, so that a status reported late by mistake would be
    // recorded before the check.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder_.exits("t1"), (std::vector<std::string>{"null"}));
    EXPECT_EQ(recorder_.data_text("t1"), "abc");
}

TEST_F(TerminalTest, OutputOfASessionThatEndsBeforeReadyIsShownBeforeItsEnd) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.channel = share(command("printf 'This account is not available.'; exit 1"));
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    // Ready is never sent in this test: the end of the session alone must let the held output go,
    // and ahead of the exit event.
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    EXPECT_EQ(recorder_.data_text("t1"), "This account is not available.");
    EXPECT_EQ(recorder_.all().back(), (Recorded{"ssh-exit-t1", "null"}));
}

TEST_F(TerminalTest, ThreeMebibytesBeforeReadyArriveOnceAndInOrder) {
    ASSERT_TRUE(connect_peer());
    std::string expected;
    // The numbers 1 to 520000 with their line ends make 3,528,895 bytes, more than the 3,145,728
    // of three mebibytes. Since each line differs, a lost, repeated or swapped piece shows up in
    // the final comparison.
    for (int i = 1; i <= 520000; ++i) expected += std::to_string(i) + "\n";
    ASSERT_GT(expected.size(), 3u * 1024u * 1024u);
    TerminalSetup setup;
    // The sleep outlasts the 20 s wait below, so the output cannot have been released by the end
    // of the session.
    setup.channel = share(command("seq 1 520000; sleep 30"));
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(recorder_.wait_for(
        [&](const std::vector<Recorded>& events) { return data_bytes_in(events, "t1") >= expected.size(); },
        20s))
        << "held output is let go at 2 MiB without Ready";
    // Ready comes after everything has been shown and must not bring any of it a second time.
    terminal->send(ready());
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    EXPECT_EQ(recorder_.data_text("t1"), expected);
}

TEST_F(TerminalTest, ACharacterSplitAcrossPiecesComesOutWhole) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.channel =
        share(command("printf 'a\\303'; sleep 0.4; printf '\\251b\\342\\202'; sleep 0.4; printf '\\254'"));
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    EXPECT_EQ(recorder_.data_text("t1"),
              "a\xC3\xA9"
              "b\xE2\x82\xAC");
    // An incomplete character at the end of a piece is held back and put in front of the next one:
    // "a" comes out alone, then "éb", then "€". The literals are split before "b" because a hex
    // escape would otherwise take it in as another digit.
    EXPECT_EQ(recorder_.data_pieces("t1"), (std::vector<std::string>{"a",
                                                                     "\xC3\xA9"
                                                                     "b",
                                                                     "\xE2\x82\xAC"}));
}

TEST_F(TerminalTest, ResizeReachesTheRemoteTerminal) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.cols = 100;
    setup.rows = 30;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    EXPECT_TRUE(terminal->pty);
    terminal->send(ready());
    terminal->send(typed("stty size\r"));
    // stty prints rows before columns, the reverse of the order in resize(): 100 columns by 30
    // rows reads "30 100", and resize(132, 43) gives "43 132".
    ASSERT_TRUE(recorder_.wait_for_text("t1", "30 100"));
    terminal->send(resize(132, 43));
    terminal->send(typed("stty size\r"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", "43 132"));
    terminal->send(typed("exit\r"));
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

// A user who types as soon as the terminal opens, before the login shell has printed anything:
// the line waits in the remote terminal and the shell runs it, with the keystrokes sent as typed
// and on the paced rhythm that is the default. Several sessions in a row, so the line lands at
// different moments of the shell's start.
TEST_F(TerminalTest, ALineTypedAtOnceIsRunByTheLoginShell) {
    ASSERT_TRUE(connect_peer());
    for (const std::uint32_t pacing : {0u, sshconf::default_obscure_interval_ms}) {
        for (int session = 0; session < 4; ++session) {
            SCOPED_TRACE("keystroke pacing " + std::to_string(pacing) + " ms, session " +
                         std::to_string(session));
            auto options = channel_options();
            options.obscure_keystroke_timing = pacing;
            TerminalSetup setup;
            // Each session has its own id, such as "typed0n2", because the recorder keeps the
            // events of all of them. With a shared id the answer of an earlier session could
            // satisfy the wait of a later one.
            setup.id = "typed" + std::to_string(pacing) + "n" + std::to_string(session);
            setup.channel = share(options);
            auto terminal = open_terminal(setup);
            ASSERT_TRUE(terminal) << terminal.message();
            ASSERT_TRUE(terminal->pty);
            terminal->send(ready());
            // The sum keeps the echo apart from the result: the remote terminal echoes "$((40+2))"
            // as typed, and "typed-42-mark" appears only once a shell has run the line.
            terminal->send(typed("echo typed-$((40+2))-mark\r"));
            ASSERT_TRUE(recorder_.wait_for_text(setup.id, "typed-42-mark"));
            terminal->send(typed("exit\r"));
            ASSERT_TRUE(recorder_.wait_for_exit(setup.id));
        }
    }
}

TEST_F(TerminalTest, EscapeHelpAndTerminate) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.channel = share(channel_options());
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(terminal->pty);
    terminal->send(ready());
    // No carriage return is needed in front, since the very start of the input counts as the start
    // of a line.
    terminal->send(typed("~?"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", shellio::escape_help_text('~')));
    // Shows that the help did not end the session or swallow later input. Its closing carriage
    // return also puts the "~." that follows at the start of a line.
    terminal->send(typed("echo still-$((40+2))\r"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", "still-42"));
    terminal->send(typed("~."));
    ASSERT_TRUE(recorder_.wait_for_exit("t1", 30s));
    // The session was ended from this side, so there is no exit status to report before the null.
    EXPECT_EQ(recorder_.exits("t1"), (std::vector<std::string>{"null"}));
}

TEST_F(TerminalTest, RequestTtyDecidesTheRemoteTerminal) {
    ASSERT_TRUE(connect_peer());
    struct Case {
        RequestTty tty;
        bool pty;
        std::string shows;
    };
    int n = 0;
    // `tty` names the terminal device or says "not a tty", so the remote side confirms what the
    // pty flag claims. Automatic gives no terminal here because the session has a command; a login
    // shell would get one.
    for (const auto& c : std::vector<Case>{{RequestTty::automatic, false, "not a tty"},
                                           {RequestTty::force, true, "/dev/pts/"},
                                           {RequestTty::no, false, "not a tty"}}) {
        TerminalSetup setup;
        setup.id = "r" + std::to_string(++n);
        setup.channel = share(command("tty; exit 0", c.tty));
        auto terminal = open_terminal(setup);
        ASSERT_TRUE(terminal) << terminal.message();
        EXPECT_EQ(terminal->pty, c.pty);
        terminal->send(ready());
        ASSERT_TRUE(recorder_.wait_for_exit(setup.id));
        EXPECT_NE(recorder_.data_text(setup.id).find(c.shows), std::string::npos)
            << recorder_.data_text(setup.id);
    }
}

TEST_F(TerminalTest, SessionTypeNoneRunsTheForwardOnlySession) {
    ASSERT_TRUE(connect_peer());
    auto options = channel_options();
    options.session_type = SessionType::none;
    TerminalSetup setup;
    setup.channel = share(options);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    EXPECT_FALSE(terminal->has_channel);
    // Input that arrives before Ready in a session without a channel is dropped and must neither
    // end the session nor appear in its output.
    terminal->send(typed("ignored"));
    terminal->send(ready());
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_text("t1", std::string(kForwardOnlyNotice)));
    // The connection has to stay up, as the forwards of such a session run on it.
    EXPECT_FALSE(client_->is_closed());
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    // Ready was sent twice, yet the notice must appear once and be the whole output.
    EXPECT_EQ(recorder_.data_pieces("t1"), (std::vector<std::string>{std::string(kForwardOnlyNotice)}));
}

TEST_F(TerminalTest, SessionTypeSubsystemStartsTheNamedSubsystem) {
    ASSERT_TRUE(connect_peer());
    // For a subsystem session the command text is the subsystem's name. It matches the "Subsystem
    // sftp" line that connect_peer() adds to the server's configuration.
    auto options = command("sftp");
    options.session_type = SessionType::subsystem;
    TerminalSetup setup;
    setup.channel = share(options);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    EXPECT_FALSE(terminal->pty);
    terminal->send(ready());
    // SSH_FXP_INIT version 3: the server answers SSH_FXP_VERSION 3.
    terminal->send(typed(std::string("\x00\x00\x00\x05\x01\x00\x00\x00\x03", 9)));
    // Looks for type 2 and version 3 without the packet length before them, since that length
    // changes with the extensions the server lists after its version.
    ASSERT_TRUE(recorder_.wait_for_text("t1", std::string("\x02\x00\x00\x00\x03", 5)));
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

TEST_F(TerminalTest, ChannelTimeoutClosesAnIdleSessionWithItsNotice) {
    ASSERT_TRUE(connect_peer());
    auto options = channel_options();
    // The pattern "session" picks the channel type and the value is in seconds. Nothing is typed,
    // so the shell falls silent after its prompt and the second runs out.
    options.channel_timeouts = {{"session", std::chrono::duration<double>(1)}};
    TerminalSetup setup;
    setup.channel = share(options);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1", 8s));
    EXPECT_NE(recorder_.data_text("t1").find("\r\nClosed after 1s without activity (ChannelTimeout).\r\n"),
              std::string::npos);
    // The timeout closes the channel without an exit status, so the end is a lone null after the
    // notice.
    EXPECT_EQ(recorder_.exits("t1"), (std::vector<std::string>{"null"}));
}

TEST_F(TerminalTest, LocalCommandOutputIsShownWithCarriageReturns) {
    ASSERT_TRUE(connect_peer());
    // The remote command prints nothing, so all recorded output comes from the local command.
    auto options = command("sleep 5");
    options.local_command = "printf 'one\\ntwo\\r\\nthree\\n'";
    TerminalSetup setup;
    setup.channel = share(options);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_text("t1", "three"));
    // A bare line feed gains a carriage return, as after "one" and "three", while the pair already
    // present after "two" is not doubled.
    EXPECT_EQ(recorder_.data_text("t1"), "one\r\ntwo\r\nthree\r\n");
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

TEST_F(TerminalTest, StdinNullDropsWhatIsTyped) {
    ASSERT_TRUE(connect_peer());
    auto options = channel_options();
    options.stdin_null = true;
    TerminalSetup setup;
    setup.channel = share(options);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    terminal->send(typed("echo typed-$((40+2))\r"));
    // Here the wait has to run out: 1.5 s pass without the shell's answer, which shows that the
    // line never reached it. Close is a command and not typed text, so it still gets through.
    EXPECT_FALSE(recorder_.wait_for_text("t1", "typed-42", 1500ms));
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

// A page that never acknowledges: the loop keeps at most a window's worth unacknowledged, stops
// reading (the SSH window holds `yes`), and still answers Close at once.
TEST_F(TerminalTest, APageThatDoesNotAcknowledgeHoldsTheServerAndCloseStillWorks) {
    ASSERT_TRUE(connect_peer());
    auto flow = stream::PageFlow::create();
    flow->page_opened(3);
    TerminalSetup setup;
    setup.channel = share(command("sleep 1; exec yes"));
    setup.page_flow = flow;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(watch_when_registered(*flow, "ssh-data-t1", 3));
    terminal->send(ready());
    // Without a remote terminal the lines end in a bare line feed; the floods typed into a login
    // shell below show "y\r\n".
    ASSERT_TRUE(recorder_.wait_for_text("t1", "y\ny\n", 30s));
    std::this_thread::sleep_for(2s);
    const std::size_t held = recorder_.data_bytes("t1");
    // The page has acknowledged nothing, so the output must stop near one window; the extra 64 KiB
    // allow for some overshoot.
    EXPECT_LE(held, stream::kDefaultWindowBytes + 64u * 1024u);
    std::this_thread::sleep_for(500ms);
    // An unchanged count half a second later shows that the output has really stopped and was not
    // just slow.
    EXPECT_EQ(recorder_.data_bytes("t1"), held) << "nothing read while the page is behind";

    // Acknowledging everything shown empties the window, after which more than `held` bytes must
    // arrive. That shows the stream was paused, not broken.
    flow->page_acked(3, "ssh-data-t1", held);
    ASSERT_TRUE(recorder_.wait_for(
        [&](const std::vector<Recorded>& events) { return data_bytes_in(events, "t1") > held; }, 30s));

    // The page acknowledges nothing more, so an exit at all shows Close was not held behind the
    // full window.
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1", 60s));
}

// A page that falls behind a `yes` flood (the window then holds the server), while Ctrl+C and a
// command are typed, and that then takes the output in late rounds: the answer comes after what
// was already on its way, which the windows bound (the page's, libssh's and what the channel took).
TEST_F(TerminalTest, CtrlCUnderASlowPageBringsTheShellBackAfterABoundedBacklog) {
    ASSERT_TRUE(connect_peer());
    auto flow = stream::PageFlow::create();
    auto terminal = open_on_page(flow);
    ASSERT_TRUE(terminal) << terminal.message();

    // Starts out silent, so the flood fills the page's window and stops there until
    // start_acknowledging().
    AcknowledgingPage page(*flow, recorder_, 100ms, false);
    terminal->send(typed("yes\r"));
    const bool flooding = recorder_.wait_for_text("t1", "y\r\ny\r\ny\r\n", 30s);
    std::this_thread::sleep_for(1500ms);  // the window holds the server
    // Taken while the flood stands still, so it marks the place in the output after which the
    // reaction to Ctrl+C is measured.
    const std::size_t before = recorder_.data_bytes("t1");
    terminal->send(typed("\x03"));
    // Sent while the page still acknowledges nothing: input has to reach the server even though
    // the output is blocked.
    terminal->send(typed("echo STOP-$((3+4))\r"));
    std::this_thread::sleep_for(500ms);
    page.start_acknowledging();
    const bool answered = recorder_.wait_for_text("t1", "STOP-7", 30s);
    page.stop();
    ASSERT_TRUE(flooding);
    ASSERT_TRUE(answered) << "the output stopped " << recorder_.data_bytes("t1") - before
                          << " bytes after Ctrl+C";
    const std::string text = recorder_.data_text("t1");
    // The search starts at `before`, and `at - before` is the backlog the user sees between the
    // keys and the answer. data_bytes() and the text's positions both count bytes, so they can be
    // subtracted.
    const std::size_t at = text.find("STOP-7", before);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(at - before, 4u * 1024u * 1024u) << "bytes before the answer";
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1", 30s));
}

// Used as a byte limit that can never be passed, so that wait_for_output ends on its text or on
// the time limit.
constexpr std::size_t kNoBytes = std::numeric_limits<std::size_t>::max();

// Waits until the output of `id` has `text` in it or more than `bytes` bytes, looking at each
// event once: a flood brings thousands of them.
bool wait_for_output(const EventRecorder& recorder, const std::string& id, const std::string& text,
                     std::size_t bytes, std::chrono::milliseconds limit) {
    // This state lives outside the predicate, so each call of it goes on where the last one
    // stopped. Every wait starts again at the first event, though: text that was already shown
    // counts as found, and `bytes` is a total since the start of the session, not since the call.
    std::size_t next = 0;
    std::size_t seen = 0;
    std::string tail;
    return recorder.wait_for(
        [&](const std::vector<Recorded>& events) {
            for (; next < events.size(); ++next) {
                if (events[next].event != "ssh-data-" + id) continue;
                seen += events[next].payload.size();
                tail += events[next].payload;
                // An empty text is found in any string, so it is left out and the wait then
                // depends on the byte count alone.
                if (!text.empty() && tail.find(text) != std::string::npos) return true;
                // Keeps the last text.size() bytes, enough to find a text that is split over two
                // events. For "qzq", an event ending in "\r\nq" leaves those three bytes, and a
                // following "zq" completes the match.
                if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
            }
            return seen > bytes;
        },
        limit);
}

// Keys typed while `yes` floods a page that keeps up: the remote terminal's echo of them comes
// in the middle of the flood, within what the windows hold, and the flood goes on after it.
TEST_F(TerminalTest, KeysTypedDuringAFloodAreEchoedWhileItGoesOn) {
    ASSERT_TRUE(connect_peer());
    auto flow = stream::PageFlow::create();
    auto terminal = open_on_page(flow);
    ASSERT_TRUE(terminal) << terminal.message();

    AcknowledgingPage page(*flow, recorder_, 20ms, true);
    terminal->send(typed("yes\r"));
    // Two mebibytes must have passed before the keys are typed, so the flood is well under way by
    // then.
    const bool flooding = wait_for_output(recorder_, "t1", "", 2u * 1024u * 1024u, 30s);
    const std::size_t before = recorder_.data_bytes("t1");
    // `yes` prints only "y" and line ends, so "qzq" in the output can only be the echo. No
    // carriage return follows: the keys stay in the remote terminal's input line.
    terminal->send(typed("qzq"));
    const bool echoed = wait_for_output(recorder_, "t1", "qzq", kNoBytes, 30s);
    const std::size_t at_echo = recorder_.data_bytes("t1");
    // The limit is a total, hence the count at the echo plus one more mebibyte.
    const bool went_on = wait_for_output(recorder_, "t1", "", at_echo + 1024u * 1024u, 30s);
    // Besides stopping `yes`, the interrupt makes the remote terminal discard the pending "qzq",
    // so it does not end up in front of the command that follows.
    terminal->send(typed("\x03"));
    terminal->send(typed("echo STOP-$((3+4))\r"));
    const bool answered = wait_for_output(recorder_, "t1", "STOP-7", kNoBytes, 30s);
    page.stop();
    ASSERT_TRUE(flooding);
    ASSERT_TRUE(echoed) << "no echo within " << recorder_.data_bytes("t1") - before << " bytes";
    EXPECT_TRUE(went_on) << "the flood ended with the echo";
    const std::string text = recorder_.data_text("t1");
    const std::size_t at = text.find("qzq", before);
    ASSERT_NE(at, std::string::npos);
    // With the page keeping up, the echo may come behind data already on its way, but that must
    // stay below 4 MiB.
    EXPECT_LT(at - before, 4u * 1024u * 1024u) << "bytes between the keys and their echo";
    EXPECT_TRUE(answered);
    terminal->send(close_command());
    ASSERT_TRUE(recorder_.wait_for_exit("t1", 30s));
}

// shut(), from another thread, ends a read of the terminal's output that is waiting on a channel
// whose command prints nothing (the session's close ends the output that way).
TEST_F(TerminalTest, ShutEndsAReadThatWaitsForOutput) {
    ASSERT_TRUE(connect_peer());
    ShellEnv env;
    env.executor = rt_.executor();
    env.runtime = &rt_;
    TerminalStarter starter(env);
    auto options = std::make_shared<sshconf::SessionOptions>();
    options->session_channel = share(command("sleep 60"));
    auto opened = rt_.block_on(starter.open(*client_, *options, 80, 24, std::nullopt));
    ASSERT_TRUE(opened) << opened.message();
    ASSERT_TRUE(opened->channel);
    // The strand has to be fetched first, because the next statement moves the channel into the
    // transport.
    const auto strand = opened->channel->core()->strand();
    ShellTransport transport(strand, make_shell_channel(std::move(opened->channel), nullptr), "t1");
    std::promise<bool> ended;
    auto read_ended = ended.get_future();
    boost::asio::co_spawn(
        strand,
        [&]() -> boost::asio::awaitable<void> {
            auto read = co_await transport.read();
            // True only for a read that succeeded and carries no data, which is how the end of the
            // output is reported; an error or a piece of data gives false.
            ended.set_value(read && !read->has_value());
        },
        boost::asio::detached);
    std::this_thread::sleep_for(300ms);  // the read waits by then (earlier, it ends at once)
    transport.shut();
    const bool in_time = read_ended.wait_for(30s) == std::future_status::ready;
    // The coroutine uses `transport` and `ended` by reference, so the test must not return while
    // the read is still waiting. The failed case therefore closes the channel and waits for the
    // read before the assertion can leave the function.
    if (!in_time) {
        // Ends the read the other way, so that the transport is not destroyed under it.
        rt_.block_on(transport.channel().close());
        read_ended.wait();
    }
    ASSERT_TRUE(in_time) << "the read went on waiting after shut()";
    EXPECT_TRUE(read_ended.get()) << "a read after shut() reports the end of the output";
    rt_.block_on(transport.channel().close());
}

}  // namespace
}  // namespace quorv::ssh::shell::test

namespace quorv::ssh::shell::test {
namespace {

using testpeers::read_file;

TEST_F(TerminalTest, TheSessionLogGetsTheTerminalText) {
    ASSERT_TRUE(connect_peer());
    testpeers::TempDir dir;
    session_log::SessionLogConfig config;
    config.mode = session_log::SessionLogMode::all;
    config.folder = dir.path().string();
    config.name = "session.log";
    // Without a header the file holds nothing but the terminal's text and can be compared as a
    // whole.
    config.header = false;
    TerminalSetup setup;
    setup.channel = share(command("echo logged-$((40+2))"));
    setup.session_log = config;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    const auto file = dir.path() / "session.log";
    // The exit event does not promise that the log is already on disk, so the file is read again
    // every 50 ms for up to 30 s.
    for (int i = 0; i < 600 && read_file(file).find("logged-42") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file(file), "logged-42\n");
    for (const auto& e : recorder_.all()) EXPECT_NE(e.event, "ssh-log-error");
}

// A log file that cannot take a byte (a link to /dev/full, no header so the open succeeds): the
// writer logs once and stops, and the terminal shows all of its output all the same.
TEST_F(TerminalTest, ALogThatFailsToWriteStopsOnceAndTheTerminalGoesOn) {
    ASSERT_TRUE(connect_peer());
    testpeers::TempDir dir;
    // On Linux, /dev/full can be opened like any file but fails each write with "no space left on
    // device", which separates a failed write from a failed open.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.log");
    session_log::SessionLogConfig config;
    config.mode = session_log::SessionLogMode::all;
    config.folder = dir.path().string();
    config.name = "full.log";
    config.header = false;
    TerminalSetup setup;
    // The pauses spread the lines over several pieces, so that output still arrives after the
    // first write has failed.
    setup.channel = share(command("for i in 1 2 3 4 5; do echo line-$i; sleep 0.05; done"));
    setup.session_log = config;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    EXPECT_EQ(recorder_.data_text("t1"), "line-1\nline-2\nline-3\nline-4\nline-5\n");
    // A write that fails later sends no event to the front end; the next test covers the failed
    // open, which does.
    for (const auto& e : recorder_.all()) EXPECT_NE(e.event, "ssh-log-error");
}

TEST_F(TerminalTest, ASessionLogThatCannotBeOpenedIsReportedOnceAndTheTerminalRuns) {
    ASSERT_TRUE(connect_peer());
    testpeers::TempDir dir;
    const auto blocker = dir.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    session_log::SessionLogConfig config;
    // The parent of this folder is an ordinary file, so the folder cannot be created, whatever
    // rights the test runs with.
    config.folder = (blocker / "logs").string();
    TerminalSetup setup;
    setup.channel = share(command("echo running"));
    setup.session_log = config;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    // The missing log must not cost the terminal any output: the command runs and all of its text
    // is shown.
    EXPECT_EQ(recorder_.data_text("t1"), "running\n");
    std::vector<Recorded> errors;
    for (const auto& e : recorder_.all())
        if (e.event == "ssh-log-error") errors.push_back(e);
    ASSERT_EQ(errors.size(), 1u);
    // The event carries a JSON object naming the host, with a message whose wording is left open
    // because it depends on the system's error.
    auto payload = boost::json::parse(errors[0].payload).as_object();
    EXPECT_EQ(payload.at("host").as_string(), "127.0.0.1");
    EXPECT_FALSE(payload.at("message").as_string().empty());
}

TEST_F(TerminalTest, AShellLineThatCannotBeTypedFailsTheStart) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.inject_colors = true;
    // Closes the channel between opening it and starting the session. The login message is off, so
    // the line is typed during the start itself and its failure comes back as the result of
    // open_terminal().
    setup.before_start = [this](client::Channel& channel) { rt_.block_on(channel.close()); };
    auto terminal = open_terminal(setup);
    ASSERT_FALSE(terminal);
    // rfind with position 0 can match only at the start of the text, so this checks the prefix and
    // leaves the cause after it open.
    EXPECT_EQ(terminal.message().rfind("Channel error: Color init failed: ", 0), 0u) << terminal.message();
    EXPECT_TRUE(recorder_.all().empty()) << "nothing was started";
}

}  // namespace
}  // namespace quorv::ssh::shell::test
