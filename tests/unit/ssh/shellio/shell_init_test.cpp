// The shell-integration lines and the output filter that hides the line's marker, driven with a
// hand-moved clock.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ssh/shellio/shell_init.hpp"

namespace quorv::ssh::shellio {
namespace {

using namespace std::chrono_literals;

// 64-bit FNV-1a: each byte is mixed in by xor and then multiplied, wrapping modulo 2^64. The cast
// to unsigned char matters because a signed char of 0x80 or more would be sign-extended and flip
// the upper bits of the hash.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

const std::string kPosix = *shell_init_line(std::nullopt);
// The doubled backslashes leave \e and \a as text in the line, so it is the remote printf that
// turns them into the ESC and BEL bytes of the marker.
const std::string kFish = " set -gx COLORTERM truecolor; clear; printf '\\e]7776;quorv-init\\a'\n";

TEST(ShellInitLine, PosixLineByteForByte) {
    EXPECT_EQ(kPosix.size(), 1190u);
    EXPECT_EQ(std::ranges::count(kPosix, '\n'), 21);
    // The hash changes with any edit of the line, so a wanted edit has to renew this constant, and
    // the size and line count with it where they move. The checks around it help to see what kind
    // of change happened.
    EXPECT_EQ(fnv1a(kPosix), 0x20c11c73d4ffbc1cULL);  // the exact bytes
    // Each line must begin with a blank, which lets shells that are set to skip such lines keep
    // them out of their history. The walk ends because the text finishes with a line feed: the
    // last find gives size - 1, so start becomes size.
    for (std::size_t start = 0; start < kPosix.size();) {
        EXPECT_EQ(kPosix[start], ' ') << start;
        start = kPosix.find('\n', start) + 1;
    }
    EXPECT_TRUE(kPosix.starts_with(" [ \"$ZSH_VERSION\" ]&&fc -p;[ \"$BASH\" ]&&[[ $(history 1) = *Q@ ]]"));
    EXPECT_TRUE(
        kPosix.ends_with(" _quorv_h;unset -f _quorv_h;unset _rh;printf "
                         "'\\033[H\\033[2J\\033]7776;quorv-init\\007' 2>/dev/null\n"));
    EXPECT_EQ(kFish.size(), 67u);
}

// The choice rests on the last path part of the first word, with either slash and in any case:
// "BASH --login" counts as bash. The whole name must fit, so "bashful" and "zsh.exe" get no line.
// "/bin/" leaves an empty name and gets none either, while a wholly blank shell counts as unknown
// and gets the POSIX line.
TEST(ShellInitLine, ByShell) {
    struct Case {
        std::optional<std::string_view> shell;
        std::optional<std::string> line;
    };
    const std::optional<std::string> none;
    const std::vector<Case> cases = {
        {std::nullopt, kPosix},
        {"", kPosix},
        {" \t\xe3\x80\x80", kPosix},  // blanks, an ideographic space included
        {"/bin/bash", kPosix},
        {"BASH --login", kPosix},
        {"sh", kPosix},
        {"ash", kPosix},
        {"/usr/bin/zsh", kPosix},
        {"ksh", kPosix},
        {"/bin/dash", kPosix},
        {"mksh", kPosix},
        {"/bin/busybox", kPosix},
        {"  zsh  ", kPosix},
        {"C:\\msys64\\usr\\bin\\bash", kPosix},
        {"C:\\msys64\\usr\\bin\\zsh.exe", none},
        {"/usr/bin/fish", kFish},
        {"FISH -l", kFish},
        {"tcsh", none},
        {"csh", none},
        {"nu", none},
        {"pwsh", none},
        {"/bin/", none},
        {"bashful", none},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_init_line(c.shell), c.line) << c.shell.value_or("(none)");
}

const std::string kMarker(kShellInitMarker);

// Runs `shell` interactively (no terminal) with `input` on its standard input in an empty home;
// its standard output.
std::string run_shell(const std::string& shell, const std::string& input) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("shellio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto script = dir / "input";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the shell opens the file.
    std::ofstream(script, std::ios::binary) << input;
    // env -i empties the environment, so a COLORTERM seen in the output can't come from the
    // machine that runs the test. The timeout ends a shell that hangs after 20 seconds, and
    // dropping standard error removes what the shell prints there, such as complaints about the
    // missing terminal.
    const std::string command = "cd '" + dir.string() + "' && env -i HOME='" + dir.string() +
                                "' PATH=/usr/bin:/bin TERM=dumb timeout 20 " + shell +
                                " -i < input 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return out;
}

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ShellInitLine, RealShellsRunItAndPrintTheMarkerLast) {
    // The line clears the screen, prints the marker, and leaves a working shell with COLORTERM set.
    for (const std::string shell : {"bash", "dash", "zsh", "mksh", "busybox sh", "fish"}) {
        // "busybox sh" is looked up as "busybox". Without a blank, find gives npos and substr
        // keeps the whole name.
        const std::string program = shell.substr(0, shell.find(' '));
        if (!installed(program)) {
            // A missing shell fails the test, but the loop goes on so that the other shells are
            // still tried.
            ADD_FAILURE() << program << " is not installed (scripts/debian-packages.txt lists it)";
            continue;
        }
        const auto line = shell_init_line(shell);
        ASSERT_TRUE(line) << shell;
        // The echo follows the line in the same input, so its output shows that the shell still
        // reads commands afterwards and that the variable was set in that shell itself.
        const std::string out = run_shell(shell, *line + "echo \"after:$COLORTERM\"\n");
        const std::size_t marker = out.find(kMarker);
        ASSERT_NE(marker, std::string::npos) << shell << ": " << out;
        // The fish line calls clear, whose output depends on the terminal type, so no exact bytes
        // can be expected before its marker.
        if (program != "fish") {
            EXPECT_TRUE(out.substr(0, marker).ends_with("\x1b[H\x1b[2J")) << shell;
        }
        // The search starts at the marker, so the echo's output counts only when it comes after
        // it.
        EXPECT_NE(out.find("after:truecolor", marker), std::string::npos) << shell << ": " << out;
    }
}

class ShellInitFilter : public ::testing::Test {
  protected:
    // The time is moved by hand: tests pass t0 plus an offset to each call, and nothing here
    // sleeps. Starting 1000s after the clock's epoch keeps t0 apart from a default time point.
    SteadyTime t0 = std::chrono::steady_clock::time_point{} + 1000s;
    PendingShellInit state = PendingShellInit::start("LINE\n", t0);

    // Hands the line out through the quiet rule and checks it.
    void hand_out(SteadyTime at) {
        // An ASSERT that fails here leaves just this helper; the calling test is marked as failed
        // but runs on.
        const auto poll = poll_shell_init(state, at);
        ASSERT_EQ(poll.line, "LINE\n");
        ASSERT_FALSE(poll.held);
    }
};

// With no output there is nothing to measure a pause from, so the limit of three seconds after the
// start decides: 2999ms is too early and 3000ms is due.
TEST_F(ShellInitFilter, NoOutputAtAllGivesTheLineAfterThreeSeconds) {
    EXPECT_FALSE(poll_shell_init(state, t0).line);
    EXPECT_FALSE(poll_shell_init(state, t0 + 2950ms).line);
    EXPECT_FALSE(poll_shell_init(state, t0 + 2999ms).line);
    hand_out(t0 + 3000ms);
    EXPECT_FALSE(poll_shell_init(state, t0 + 3050ms).line);  // once
}

// The pause counts from the last output, not from the start. Output at 100ms makes 399ms a pause
// of 299ms, which is too short, and 400ms the first moment that is due.
TEST_F(ShellInitFilter, QuietOutputGivesTheLineAfter300ms) {
    EXPECT_EQ(filter_shell_output(state, "Welcome\r\n", t0 + 100ms), "Welcome\r\n");
    EXPECT_FALSE(poll_shell_init(state, t0 + 399ms).line);
    hand_out(t0 + 400ms);
}

TEST_F(ShellInitFilter, OutputThatNeverPausesStillGetsTheLineAtThreeSeconds) {
    // Output comes every 100ms and each poll follows 50ms later, so the pause never reaches 300ms
    // and just the three-second limit can release the line.
    for (auto t = 0ms; t < 3000ms; t += 100ms) {
        EXPECT_EQ(filter_shell_output(state, "x", t0 + t), "x");
        EXPECT_FALSE(poll_shell_init(state, t0 + t + 50ms).line) << t.count();
    }
    hand_out(t0 + 3000ms);
}

// What was shown before the line went out is kept as the banner, because the line clears the
// screen. The prompt "user@host:~$ " has no line feed and is left out of the replay, as the shell
// prints a new prompt after the marker. The echo of the line at 320ms came after the hand-out, so
// it is shown once but not replayed.
TEST_F(ShellInitFilter, MarkerReplaysTheBannerWithoutItsPromptLine) {
    EXPECT_EQ(filter_shell_output(state, "Welcome to host\r\nLast login: x\r\n", t0),
              "Welcome to host\r\nLast login: x\r\n");
    EXPECT_EQ(filter_shell_output(state, "user@host:~$ ", t0 + 10ms), "user@host:~$ ");
    hand_out(t0 + 310ms);
    EXPECT_EQ(filter_shell_output(state, " [ \"$ZSH_VERSION\" ]...\r\n", t0 + 320ms),
              " [ \"$ZSH_VERSION\" ]...\r\n");
    // The banner takes the marker's place: after the clearing sequence, which would wipe it
    // otherwise, and before the new prompt.
    EXPECT_EQ(filter_shell_output(state, "\x1b[H\x1b[2J" + kMarker + "user@host:~$ ", t0 + 400ms),
              "\x1b[H\x1b[2JWelcome to host\r\nLast login: x\r\nuser@host:~$ ");
    EXPECT_TRUE(state.finished);
    // A second marker later passes unchanged, and the timer step does nothing any more.
    EXPECT_EQ(filter_shell_output(state, kMarker, t0 + 500ms), kMarker);
    const auto poll = poll_shell_init(state, t0 + 10s);
    EXPECT_FALSE(poll.line);
    EXPECT_FALSE(poll.held);
}

// "$ " is an unfinished line, so the banner has no whole line to replay and the marker is simply
// cut out from between "a" and "b".
TEST_F(ShellInitFilter, BannerWithoutALineFeedIsNotReplayed) {
    EXPECT_EQ(filter_shell_output(state, "$ ", t0), "$ ");
    hand_out(t0 + 300ms);
    EXPECT_EQ(filter_shell_output(state, "a" + kMarker + "b", t0 + 400ms), "ab");
}

TEST_F(ShellInitFilter, MarkerSplitOverPieces) {
    hand_out(t0 + 3s);
    // Every split point of the marker: the first piece loses its partial marker, the second
    // completes it; the marker never shows.
    for (std::size_t cut = 1; cut < kMarker.size(); ++cut) {
        // Each split needs a state of its own, because a finished one lets the marker through
        // unchanged.
        PendingShellInit s = PendingShellInit::start("L", t0);
        EXPECT_EQ(poll_shell_init(s, t0 + 3s).line, "L");
        EXPECT_EQ(filter_shell_output(s, "ab" + kMarker.substr(0, cut), t0 + 3100ms), "ab") << cut;
        EXPECT_EQ(filter_shell_output(s, kMarker.substr(cut) + "$ ", t0 + 3200ms), "$ ") << cut;
        EXPECT_TRUE(s.finished);
    }
    // Byte by byte.
    std::string shown;
    // One byte per call is the hardest split: each marker byte is held and gives an empty result
    // until the last one completes the marker.
    for (const char c : "x" + kMarker + "y")
        shown += filter_shell_output(state, std::string(1, c), t0 + 3100ms);
    EXPECT_EQ(shown, "xy");
}

// A lone ESC may be the start of the marker, so it is held back. When "[0m" follows, the match
// fails and the ESC goes out in front of it, so a colour sequence is delayed but neither lost nor
// reordered.
TEST_F(ShellInitFilter, AHeldEscThatIsNoMarkerComesOutInFront) {
    hand_out(t0 + 3s);
    EXPECT_EQ(filter_shell_output(state, "abc\x1b", t0 + 3100ms), "abc");
    EXPECT_EQ(filter_shell_output(state, "[0m", t0 + 3200ms), "\x1b[0m");
    // A longer partial marker that turns out different.
    EXPECT_EQ(filter_shell_output(state, "\x1b]7776;quo", t0 + 3300ms), "");
    EXPECT_EQ(filter_shell_output(state, "x", t0 + 3400ms), "\x1b]7776;quox");
    // A failed partial match does not end the search; the real marker may still come.
    EXPECT_FALSE(state.finished);
}

// The five seconds run from the hand-out at 3s, so 7999ms still waits and 8s gives up. The held
// bytes leave through the poll, since no further output may come to carry them. After that the
// filter is finished and even a whole marker passes.
TEST_F(ShellInitFilter, GivesUpFiveSecondsAfterTheLineAndShowsWhatItHeld) {
    hand_out(t0 + 3s);
    EXPECT_EQ(filter_shell_output(state, "prompt$ \x1b]77", t0 + 4s), "prompt$ ");
    EXPECT_FALSE(poll_shell_init(state, t0 + 7999ms).held);
    EXPECT_FALSE(state.finished);
    const auto poll = poll_shell_init(state, t0 + 8s);
    EXPECT_EQ(poll.held, "\x1b]77");
    EXPECT_FALSE(poll.line);
    EXPECT_TRUE(state.finished);
    EXPECT_EQ(filter_shell_output(state, kMarker, t0 + 9s), kMarker);

    // Nothing held: giving up shows nothing.
    PendingShellInit quiet = PendingShellInit::start("L", t0);
    poll_shell_init(quiet, t0 + 3s);
    const auto nothing = poll_shell_init(quiet, t0 + 8s);
    EXPECT_TRUE(quiet.finished);
    // Nothing held is reported as no value, not as an empty string.
    EXPECT_FALSE(nothing.held);
}

// The limit applies to the stored copy alone; the 200,000 bytes and the tail are still shown in
// full at once.
TEST_F(ShellInitFilter, BannerKeepsOnlyItsLatestWholeLines) {
    const std::string line(99, 'a');
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += line + "\n";  // 200,000 bytes
    EXPECT_EQ(filter_shell_output(state, flood + "tail$ ", t0), flood + "tail$ ");
    EXPECT_LE(state.banner.size(), kShellInitBannerLimit);
    hand_out(t0 + 300ms);
    const std::string shown = filter_shell_output(state, kMarker, t0 + 400ms);
    // Lines are 100 bytes long with their line feed, so cutting the oldest part at a line start
    // may leave the replay less than one line short of the limit.
    EXPECT_GT(shown.size(), kShellInitBannerLimit - 100);
    EXPECT_LE(shown.size(), kShellInitBannerLimit);
    EXPECT_TRUE(shown.starts_with(line + "\n"));  // whole lines only
    EXPECT_TRUE(shown.ends_with(line + "\n"));
}

}  // namespace
}  // namespace quorv::ssh::shellio
