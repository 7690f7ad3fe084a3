// xauth's listing, its runs (time limit, exit code, environment) and its private folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/runtime.hpp"
#include "scratch.hpp"
#include "x11/xauth.hpp"

namespace quorv::x11 {
namespace {

using namespace std::chrono_literals;

// The parser for xauth's listing is checked on plain strings. The runs use small shell scripts in
// place of xauth, started through run_xauth and waited for on the runtime, so that exit codes,
// output, environment and hanging are under the test's control. The last tests cover the private
// folder, which lives as long as its XauthDir object.
TEST(ParseXauthList, Table) {
    const std::string hex32 = "00112233445566778899aabbccddeeff";
    const std::vector<std::uint8_t> cookie{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const struct {
        std::string output;
        std::optional<XauthEntry> entry;
    } cases[] = {
        {"host/unix:0  MIT-MAGIC-COOKIE-1  " + hex32 + "\n", XauthEntry{"MIT-MAGIC-COOKIE-1", cookie}},
        {"host/unix:0 MIT-MAGIC-COOKIE-1 " + hex32 + "\r\nsecond line x y\n",
         XauthEntry{"MIT-MAGIC-COOKIE-1", cookie}},
        {"d\tP\tAbCd", XauthEntry{"P", {0xab, 0xcd}}},
        {"d P " + hex32 + " extra", XauthEntry{"P", cookie}},
        {"host/unix:0  MIT-MAGIC-COOKIE-1  " + hex32.substr(1), std::nullopt},  // odd digit count
        {"host/unix:0  MIT-MAGIC-COOKIE-1", std::nullopt},                      // two fields
        {"d P 0", std::nullopt},
        {"d P zz", std::nullopt},
        {"", std::nullopt},
        {"\nd P abcd", std::nullopt},  // only the first line counts
    };
    // Fields may be parted by spaces or tabs, hex digits may be in either case, and a fourth field
    // is ignored. The cookie needs a whole number of bytes, so one digit missing from 32 voids the
    // entry.
    for (const auto& c : cases) EXPECT_EQ(parse_xauth_list(c.output), c.entry) << c.output;
}

class RunXauth : public ::testing::Test {
  protected:
    runtime::Runtime rt{2, 2};
    test::Scratch scratch;
    std::optional<std::string> run(std::string program, std::vector<std::string> args,
                                   std::optional<std::string> xauthority = std::nullopt,
                                   std::chrono::steady_clock::duration limit = kXauthLimit) {
        // Blocks the test until the coroutine has its result, so each call is one complete run.
        return rt.block_on(run_xauth(std::move(program), std::move(args), std::move(xauthority), limit));
    }
};

TEST_F(RunXauth, OutputOfASuccessfulRunWithItsArguments) {
    // The shell's printf repeats its format for each argument, so the bars show where one argument
    // ends and the next begins.
    const auto program = scratch.script("xauth", "printf '%s|' \"$@\"");
    EXPECT_EQ(run(program, {"list", "unix:10.0"}), "list|unix:10.0|");
}

TEST_F(RunXauth, MissingProgramOrFailingExitGiveNothing) {
    EXPECT_EQ(run((scratch.path() / "absent").string(), {}), std::nullopt);
    // The line printed would parse as an entry; the exit code alone makes the run count as failed.
    const auto program = scratch.script("xauth", "echo 'd P abcd'; exit 1");
    EXPECT_EQ(run(program, {}), std::nullopt);
}

TEST_F(RunXauth, InvalidUtf8IsReplaced) {
    const auto program = scratch.script("xauth", "printf 'a\\377b'");
    // Octal 377 is the byte 0xFF, which never occurs in UTF-8; U+FFFD takes its place as ef bf bd.
    // The literal is split because the b would otherwise be read as another hex digit.
    EXPECT_EQ(run(program, {}),
              "a\xef\xbf\xbd"
              "b");
}

TEST_F(RunXauth, XauthorityIsTheGivenPath) {
    ::setenv("XAUTHORITY", "/elsewhere", 1);
    const auto program = scratch.script("xauth", "printf %s \"$XAUTHORITY\"");
    // A given path wins over the inherited variable; without one the script sees the value of this
    // process.
    EXPECT_EQ(run(program, {}, "/given/file"), "/given/file");
    EXPECT_EQ(run(program, {}), "/elsewhere");
}

// Gone, or dead and waiting for a parent to reap it.
bool process_gone(pid_t pid) {
    // Signal 0 only asks whether the pid exists. A dead process that nobody has reaped still
    // answers, so its state is read next.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. The state letter comes two characters later, as in "12 (a) b) Z".
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(RunXauth, StartsInAGroupOfItsOwnWithDefaultSignalsAndNoDescriptorOfOurs) {
    // What a careless start would hand on: a descriptor without close-on-exec, an ignored signal.
    const int ours = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which a started program has anyway, so a number
    // among them would prove nothing.
    ASSERT_GT(ours, 2);
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    // The C library's own two internal signals (32 and 33) are left out of the ignored set.
    const auto program =
        scratch.script("xauth",
                       "echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; grep '^SigBlk:' /proc/self/status; "
                       "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); echo \"ignored $(( "
                       "0x$ign & ~0x180000000 ))\"; "
                       "if [ -e /proc/$$/fd/$1 ]; then echo ours; else echo none; fi");
    // The script receives the descriptor's number as $1 and looks for it among its own open ones.
    const auto out = run(program, {std::to_string(ours)});
    ::signal(SIGUSR2, old_usr2);
    ::close(ours);
    ASSERT_TRUE(out);
    const std::string pid = out->substr(0, out->find(' '));
    // The same pid twice means that the script leads its own process group. Signal n is bit n-1 in
    // the mask, so 0x180000000 leaves out exactly signals 32 and 33.
    EXPECT_EQ(*out, pid + " " + pid + "\nSigBlk:\t0000000000000000\nignored 0\nnone\n");
}

TEST_F(RunXauth, OverTheLimitTheWholeGroupIsKilled) {
    // The script leaves a child of its own behind, as a stuck xauth might.
    const auto program =
        scratch.script("xauth", "echo $$ > " + (scratch.path() / "pid").string() + "; sleep 30 & echo $! > " +
                                    (scratch.path() / "child").string() + "; wait");
    const auto start = std::chrono::steady_clock::now();
    // The script would wait 30 seconds for its child, so a return after about half a second comes
    // from the limit.
    EXPECT_EQ(run(program, {}, std::nullopt, 500ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const pid_t pid = std::stoi(scratch.read("pid"));
    const pid_t child = std::stoi(scratch.read("child"));
    EXPECT_TRUE(process_gone(pid));
    for (int i = 0; i < 1500 && !process_gone(child); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_gone(child)) << "the script's own child outlived the limit";
}

TEST(XauthDir, PrivateAndRemovedWithItsFiles) {
    test::Scratch scratch;
    std::filesystem::path made;
    {
        auto dir = XauthDir::create(scratch.path());
        ASSERT_TRUE(dir);
        // Kept as a copy, because the object that knows the path is gone after this block.
        made = dir->path();
        EXPECT_TRUE(made.filename().string().starts_with("quorv-xauth-"));
        EXPECT_EQ(made.filename().string().size(), 12u + 16u);
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A file inside makes sure that the removal also copes with a folder that is not empty.
        std::ofstream(made / "xauthfile") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(XauthDir, FailureCarriesTheSystemText) {
    // The parent folder does not exist, so nothing can be created in it and the system's own text
    // for that error is expected.
    auto dir = XauthDir::create("/nonexistent-folder-for-quorv");
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message, "No such file or directory");
}

}  // namespace
}  // namespace quorv::x11
