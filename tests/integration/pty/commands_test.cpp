// The four local terminal commands through the dispatcher against real programs.
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "dispatch/origin.hpp"
#include "fixture.hpp"
#include "pty/manager.hpp"
#include "support/temp_home.hpp"
#include "support/web_process_settings.hpp"

namespace quorv::pty::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// U+FFFD as UTF-8, the character put in place of bytes that do not decode.
const std::string kReplacement = "\xEF\xBF\xBD";

// A program file of the test, executable.
std::string script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    quorv::test::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path.string();
}

// Gives the first number that directly follows the marker, or -1 when there is none: "JOB=4711"
// with "JOB=" gives 4711. The marker goes into the pattern as it is, so it must not contain regex
// characters meant literally.
long number_after(const std::string& text, const std::string& marker) {
    std::smatch m;
    const std::regex pattern(marker + "([0-9]+)");
    if (!std::regex_search(text, m, pattern)) return -1;
    return std::stol(m[1]);
}

TEST_F(PtyCommands, OutputArrivesInOrderAndTheExitComesAfterTheLastPiece) {
    auto spawned = spawn("order", "/bin/sh", {"-c", "seq 1 3000"});
    ASSERT_TRUE(spawned.resolved) << spawned.json;
    EXPECT_EQ(spawned.json, "\"order\"") << "resolves with exactly the id given";
    ASSERT_TRUE(wait_exit("order"));
    std::string expected;
    // The terminal turns each newline the program writes into a carriage return and a newline.
    for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(output("order"), expected);
    EXPECT_GT(index_of("pty-exit-order"), last_index_of("pty-data-order"));
    EXPECT_EQ(index_of("pty-exit-order", 2), -1) << "one exit event";
    const auto events = shell->events();
    // The cast needs an index that is not -1, which the successful `wait_exit` above provides.
    EXPECT_EQ(events[static_cast<std::size_t>(index_of("pty-exit-order"))].payload, "{\"code\":0}");
}

// A write into a program that reads no input gives up, and says how much of it the program got.
TEST_F(PtyCommands, AStalledWriteSaysHowMuchWasWritten) {
    // "ready" is printed after `stty`, so once it is seen the terminal is already raw and without
    // echo. `sleep` never reads, so the input can only pile up.
    auto spawned = spawn("busy", "/bin/sh", {"-c", "stty raw -echo; echo ready; exec sleep 600"});
    ASSERT_TRUE(spawned.resolved) << spawned.json;
    ASSERT_TRUE(wait_output("busy", "ready"));
    json::array data;
    // 300 * 1024 gives the 307200 bytes named in the expected message, as codes of the letters a
    // to z in turn.
    for (int i = 0; i < 300 * 1024; ++i) data.push_back(i % 26 + 'a');
    // The write waits out its stall limit first: the answer gets a bound well beyond it.
    auto answer =
        shell->invoke("pty_write", json::serialize(json::object{{"id", "busy"}, {"data", data}})).answer;
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    const auto got = answer.get();
    EXPECT_FALSE(got.resolved);
    // The answer is a JSON string, so it is decoded first; the pattern then matches the plain
    // sentence from end to end.
    const std::string said = json::parse(got.json).as_string().c_str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        said, m,
        std::regex(R"(^Write error: the terminal takes no input \(([0-9]+) of 307200 bytes written\)$)")))
        << said;
    EXPECT_LT(std::stol(m[1]), 307200);
    // The failed write leaves the terminal registered, so it can still be closed in the usual way.
    EXPECT_TRUE(ok("pty_close", {{"id", "busy"}}).is_null());
}

// The exit event carries the program's own status: its exit code, or 128 + the signal that ended it.
TEST_F(PtyCommands, TheExitEventCarriesTheRealStatus) {
    // Signal 9 gives 128 + 9 = 137 and SIGTERM, 15, gives 143. `$$` is the shell itself, so the
    // signal ends the very program whose status is reported.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"exit 3", "{\"code\":3}"},
        {"exit 0", "{\"code\":0}"},
        {"kill -9 $$", "{\"code\":137}"},
        {"kill -TERM $$", "{\"code\":143}"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [command, payload] = cases[i];
        SCOPED_TRACE(command);
        const std::string id = "status-" + std::to_string(i);
        auto spawned = spawn(id, "/bin/sh", {"-c", "echo started; " + command});
        ASSERT_TRUE(spawned.resolved) << spawned.json;
        ASSERT_TRUE(wait_exit(id));
        const auto events = shell->events();
        EXPECT_EQ(events[static_cast<std::size_t>(index_of("pty-exit-" + id))].payload, payload);
    }
}

TEST_F(PtyCommands, CharactersSplitAcrossReadsArriveWholeAndBadBytesAsReplacement) {
    struct Case {
        const char* name;
        const char* program;
        std::string expected;
        bool replacement_last;
    };
    // The octal escapes are single bytes: 342, 202 and 254 are E2, 82 and AC, the three bytes of
    // the euro sign. In the first case the expected text is two literals because a "b" right after
    // `\xA9` would be read as another hex digit.
    const Case cases[] = {
        // The two bytes of "é" in two writes a moment apart: two reads.
        {"split", R"(printf 'a\303'; sleep 0.3; printf '\251b')",
         "a\xC3\xA9"
         "b",
         false},
        {"euro", R"(printf '\342'; sleep 0.2; printf '\202'; sleep 0.2; printf '\254!')", "\xE2\x82\xAC!",
         false},
        {"bad", R"(printf 'x\377y')", "x" + kReplacement + "y", false},
        // The output ends inside a character: one last piece holding U+FFFD, then the exit.
        {"cut", R"(printf 'z\342\202'; sleep 0.2)", "z" + kReplacement, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(spawn(c.name, "/bin/sh", {"-c", c.program}).resolved);
        ASSERT_TRUE(wait_exit(c.name));
        EXPECT_EQ(output(c.name), c.expected);
        const auto parts = pieces(c.name);
        ASSERT_FALSE(parts.empty());
        // Only the end of the output shows that the begun character will not be completed, so its
        // replacement has to come as a piece of its own after everything else.
        if (c.replacement_last) {
            EXPECT_EQ(parts.back(), kReplacement);
        }
        // A read that brings only part of a character, such as the lone first byte of the euro
        // sign, must not lead to an event.
        for (const auto& p : parts) EXPECT_FALSE(p.empty()) << "no empty data event";
    }
}

TEST_F(PtyCommands, AResizeShowsInSttySize) {
    // `read x` holds the program between the two size reports, and `read y` keeps it alive after
    // the second. `stty size` prints rows before columns, so 80 by 24 shows as "24 80".
    ASSERT_TRUE(spawn("size", "/bin/sh", {"-c", "stty size; read x; stty size; read y"}, 80, 24).resolved);
    ASSERT_TRUE(wait_output("size", "24 80"));
    EXPECT_EQ(ok("pty_resize", {{"id", "size"}, {"cols", 132}, {"rows", 43}}), json::value(nullptr));
    // The terminal turns the carriage return into a newline, which completes the line that `read
    // x` waits for.
    type("size", "\r");
    EXPECT_TRUE(wait_output("size", "43 132")) << output("size");
}

TEST_F(PtyCommands, UnknownIdsAndASecondCloseAreNotFound) {
    ASSERT_TRUE(spawn("twice", "/bin/sh", {"-c", "sleep 30"}).resolved);
    EXPECT_EQ(ok("pty_close", {{"id", "twice"}}), json::value(nullptr));
    // The first close took the entry out, so the same id now gets the answer of one that never
    // existed.
    EXPECT_EQ(rejected("pty_close", {{"id", "twice"}}), "PTY not found: twice");
    EXPECT_EQ(rejected("pty_write", {{"id", "nope"}, {"data", json::array{65}}}), "PTY not found: nope");
    EXPECT_EQ(rejected("pty_resize", {{"id", "nope"}, {"cols", 10}, {"rows", 10}}), "PTY not found: nope");
    EXPECT_TRUE(wait_exit("twice")) << "closing ends the output, and the exit event follows";
}

TEST_F(PtyCommands, ClosingEndsTheShellAndItsBackgroundJobsAndLeavesNoZombie) {
    // An interactive bash has job control and puts a background job into a process group of its
    // own, so ending the shell's group alone would miss the job. The two other options keep
    // startup files out.
    ASSERT_TRUE(spawn("jobs", "/bin/bash", {"--norc", "--noprofile", "-i"}).resolved);
    type("jobs", "sleep 1000 & echo JOB=$!; echo SH=$$\r");
    ASSERT_TRUE(wait_output("jobs", "SH=")) << output("jobs");
    ASSERT_TRUE(wait_output("jobs", "\n", 30s));
    std::this_thread::sleep_for(100ms);
    // The terminal also echoes the typed command, but there "JOB=" is followed by "$!" and not by
    // digits, so the search passes on to the printed number.
    const long job = number_after(output("jobs"), "JOB=");
    const long sh = number_after(output("jobs"), "SH=");
    ASSERT_GT(job, 0);
    ASSERT_GT(sh, 0);
    // Makes sure the job was alive before the close; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(process_state(job).has_value());
    EXPECT_EQ(ok("pty_close", {{"id", "jobs"}}), json::value(nullptr));
    EXPECT_FALSE(process_state(sh).has_value()) << "the shell is reaped when the close resolves";
    EXPECT_TRUE(ends(job)) << "the shell's background job ends with it";
    EXPECT_TRUE(wait_exit("jobs"));
}

TEST_F(PtyCommands, AProgramThatEndsByItselfIsReapedWhileItsTabStays) {
    ASSERT_TRUE(spawn("alone", "/bin/sh", {"-c", "echo PID=$$; sleep 0.2"}).resolved);
    ASSERT_TRUE(wait_exit("alone"));
    const long pid = number_after(output("alone"), "PID=");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The exit event does not promise that the process is already reaped, so its disappearance is
    // polled for up to 30 seconds.
    while (process_state(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_state(pid).has_value()) << "no zombie while the tab is open";
    EXPECT_EQ(ok("pty_close", {{"id", "alone"}}), json::value(nullptr)) << "the entry stays until closed";
}

TEST_F(PtyCommands, ASpawnOverALiveIdEndsTheReplacedProgram) {
    // `exec` keeps the process id, so the number printed by the shell is also that of the `sleep`
    // that replaces it.
    ASSERT_TRUE(spawn("same", "/bin/sh", {"-c", "echo FIRST=$$; exec sleep 1000"}).resolved);
    ASSERT_TRUE(wait_output("same", "FIRST="));
    std::this_thread::sleep_for(50ms);
    const long first = number_after(output("same"), "FIRST=");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(spawn("same", "/bin/sh", {"-c", "echo SECOND; exec sleep 1000"}).resolved);
    // Checked without waiting: the old program must be gone by the time the second spawn resolves.
    EXPECT_FALSE(process_state(first).has_value()) << "killed and reaped, not orphaned";
    EXPECT_TRUE(wait_exit("same")) << "the replaced terminal's own exit event";
    EXPECT_TRUE(wait_output("same", "SECOND"));
    type("same", "x");  // the registered terminal is the new one
    EXPECT_EQ(ok("pty_close", {{"id", "same"}}), json::value(nullptr));
    // Both terminals send their exit under the same event name, so the one of the second program
    // is the second to arrive.
    EXPECT_TRUE(wait_exit("same", 2));
}

TEST_F(PtyCommands, AnIdThatCannotNameAnEventStartsButSendsNothing) {
    ASSERT_TRUE(spawn("a.b", "/bin/sh", {"-c", "read x; echo got $x; sleep 30"}).resolved);
    type("a.b", "hi\r");
    EXPECT_EQ(ok("pty_resize", {{"id", "a.b"}, {"cols", 100}, {"rows", 30}}), json::value(nullptr));
    // Time for the program to print its "got hi", so that an event for this id would have been
    // sent before the list is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ok("pty_close", {{"id", "a.b"}}), json::value(nullptr));
    for (const auto& e : shell->events()) EXPECT_EQ(e.name.find("a.b"), std::string::npos) << e.name;
}

TEST_F(PtyCommands, PowerShellNamesGetNoLogoAndOtherProgramsTheirArgumentsOnly) {
    const auto bin = home.root() / "bin";
    // Prints each argument followed by a bar, so "x y" shows as one argument, `x y|`, and not as
    // two.
    const std::string body = R"(printf 'ARGS:'; for a in "$@"; do printf '%s|' "$a"; done; echo)";
    struct Case {
        std::string program;
        std::string expected;
    };
    // "pwsh" and "PowerShell.exe" are both recognised from the file name, and `-NoLogo` comes
    // after the caller's own arguments. The folder named PowerShell has no part in the expected
    // text.
    const Case cases[] = {
        {script(bin, "pwsh", body), "ARGS:-c|x y|-NoLogo|"},
        {script(bin / "PowerShell", "PowerShell.exe", body), "ARGS:-c|x y|-NoLogo|"},
        {script(bin, "cmd.exe", body), "ARGS:-c|x y|"},
        {script(bin, "wsl.exe", body), "ARGS:-c|x y|"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string id = "ps" + std::to_string(++n);
        ASSERT_TRUE(spawn(id, c.program, {"-c", "x y"}).resolved);
        ASSERT_TRUE(wait_exit(id));
        EXPECT_EQ(output(id), c.expected + "\r\n");
    }
}

TEST_F(PtyCommands, AMissingProgramIsRefusedWithItsName) {
    EXPECT_EQ(spawn("gone", "no-such-program-here").json,
              "\"PTY spawn failed: Failed to spawn 'no-such-program-here': No such file or directory\"");
    // The failed spawn must leave no entry behind, so closing the id is answered as for an unknown
    // one.
    EXPECT_EQ(rejected("pty_close", {{"id", "gone"}}), "PTY not found: gone") << "nothing was registered";
    EXPECT_FALSE(spawn("gone", "/no/such/dir/prog").resolved);
}

TEST_F(PtyCommands, WithoutAShellTheLoginShellRunsWithTheTerminalVariables) {
    ASSERT_TRUE(spawn("login", std::nullopt, {"-c", "echo T=$TERM C=$COLORTERM"}).resolved);
    ASSERT_TRUE(wait_exit("login"));
    // Searches inside the output instead of comparing all of it, since a login shell may print
    // text of its own.
    EXPECT_NE(output("login").find("T=xterm-256color C=truecolor"), std::string::npos) << output("login");
    // An empty write is accepted here although the program has ended, because the entry stays
    // until it is closed.
    EXPECT_EQ(ok("pty_write", {{"id", "login"}, {"data", json::array{}}}), json::value(nullptr));
}

TEST_F(PtyCommands, TheWebProcessesSettingsStayOutOfTheTerminalAndAUsersOwnValuesGoIn) {
    // The program puts the settings into its own environment at start; a value the user set before
    // is kept there and handed on.
    int n = 0;
    for (const auto& c : testsupport::kWebProcessSettingCases) {
        const std::string name(c.name);
        const std::string value(c.value);
        ::setenv(name.c_str(), value.c_str(), 1);
        const std::string id = "web-setting-" + std::to_string(n++);
        // `${NAME:-none}` prints "none" for a variable that is unset or empty, which makes a
        // withheld setting visible in the output.
        ASSERT_TRUE(spawn(id, "/bin/sh", {"-c", "echo \"H=${" + name + ":-none}\""}).resolved);
        ASSERT_TRUE(wait_exit(id));
        // With a value of "1", a setting that is handed on shows as "H=1" and one that is kept
        // back as "H=none".
        const std::string expected = c.handed_on ? "H=" + value : std::string("H=none");
        EXPECT_NE(output(id).find(expected), std::string::npos) << name << ": " << output(id);
        ::unsetenv(name.c_str());
    }
}

TEST_F(PtyCommands, AFailedHolderPoisonsTheRegistry) {
    // The exception reaches the caller of `run_here` and also leaves the registry marked, so later
    // commands are refused.
    EXPECT_THROW((void)state->pty_terminals->run_here<void>(
                     [](PtyRegistry&) -> Status { throw std::runtime_error("a holder failed"); }),
                 std::runtime_error);
    // No terminal "x" exists, yet the answer is about the lock and not "PTY not found": the mark
    // is noticed before the id is looked up.
    EXPECT_EQ(rejected("pty_write", {{"id", "x"}, {"data", json::array{}}}),
              "Failed to lock PTY manager: poisoned lock: another task failed inside");
    EXPECT_EQ(rejected("pty_spawn", {{"id", "x"}, {"cols", 80}, {"rows", 24}}),
              "Failed to lock PTY manager: poisoned lock: another task failed inside");
}

TEST_F(PtyCommands, ArgumentsThatDoNotParseAreRefusedBeforeTheCommandRuns) {
    // 70000 does not fit the 16-bit column count of a terminal, whose largest value is 65535; in
    // the next call 256 is one more than a byte can hold.
    EXPECT_FALSE(call("pty_spawn", {{"id", "big"}, {"cols", 70000}, {"rows", 24}}).resolved);
    EXPECT_FALSE(call("pty_write", {{"id", "x"}, {"data", json::array{256}}}).resolved);
    EXPECT_TRUE(state->pty_terminals->ids().empty());
}

TEST_F(PtyCommands, KeystrokesOfOnePageReachTheProgramInTheOrderTheyWereSent) {
    // The page does not wait for one write's answer before sending the next: the dispatcher keeps
    // them in order even though its calls otherwise run side by side.
    const auto file = home.root() / "typed.txt";
    // `cat` copies its input to a file, so the order is read from what the program received and
    // not from what the terminal shows.
    const std::string program = "stty raw -echo; echo ready; exec cat > '" + file.string() + "'";
    ASSERT_TRUE(spawn("typed", "/bin/sh", {"-c", program}).resolved);
    ASSERT_TRUE(wait_output("typed", "ready"));
    // All writes share this one origin, as the calls of a single page do, and its counters show at
    // the end whether any call is left over.
    auto page = std::make_shared<dispatch::CallOrigin>();
    std::string expected;
    std::vector<std::future<quorv::test::Answer>> answers;
    // The numbers 0 to 399 with their commas make 20 + 270 + 1200 = 1490 bytes, and a lost or
    // swapped write changes the text.
    for (int i = 0; i < 400; ++i) {
        const std::string text = std::to_string(i) + ",";
        expected += text;
        json::array data;
        for (unsigned char c : text) data.push_back(c);
        const json::object args{{"id", "typed"}, {"data", data}};
        // The answers are collected and not awaited here; waiting for each one would itself put
        // the writes in order.
        answers.push_back(shell->invoke("pty_write", json::serialize(args), "main", page).answer);
    }
    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(a.get().resolved);
    }
    std::string got;
    // An answered write means the terminal took the bytes, not that `cat` has stored them, so the
    // file is read again every 10 ms for up to 30 seconds.
    for (int i = 0; i < 3000 && got.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream in(file);
        got.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(got, expected) << output("typed");
    EXPECT_EQ(page->running(), 0u);
    EXPECT_EQ(page->waiting(), 0u);
}

}  // namespace
}  // namespace quorv::pty::testing
