// The runner against real children: exit codes (a signal as 128 + N), the explicit environment,
// input from the null device, a program that is not there, and a time limit that kills the group.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <variant>

#include "process/capture.hpp"
#include "runtime/runtime.hpp"

namespace quorv::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace asio = boost::asio;

class ChildTest : public ::testing::Test {
  protected:
    CaptureResult sh(const std::string& script, Environment env = {"PATH=/usr/bin:/bin"},
                     std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        ChildSpec spec{"sh", {"-c", script}, std::move(env)};
        return rt.block_on(run_captured(std::move(spec), limit));
    }
    runtime::Runtime rt{2, 2};
    fs::path testpeers_dir_;
};

TEST_F(ChildTest, ExitCodesAndBothStreams) {
    struct Case {
        const char* script;
        int code;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 137}, {"kill -15 $$", 143}};
    for (const Case& c : cases) {
        const CaptureResult got = sh(c.script);
        ASSERT_TRUE(std::holds_alternative<Captured>(got)) << c.script;
        EXPECT_EQ(std::get<Captured>(got).code, c.code) << c.script;
    }
    const CaptureResult both = sh("printf out; printf err >&2");
    ASSERT_TRUE(std::holds_alternative<Captured>(both));
    EXPECT_EQ(std::get<Captured>(both).out, "out");
    EXPECT_EQ(std::get<Captured>(both).err, "err");
}

TEST_F(ChildTest, TheChildSeesOnlyItsEnvironmentAndAnEmptyInput) {
    // HOME is set for every test case; the child is given none.
    ASSERT_NE(std::getenv("HOME"), nullptr);
    const CaptureResult got = sh("printf '%s|%s|' \"$ONLY\" \"${HOME-unset}\"; cat; echo end",
                                 {"PATH=/usr/bin:/bin", "ONLY=given"});
    ASSERT_TRUE(std::holds_alternative<Captured>(got));
    EXPECT_EQ(std::get<Captured>(got).out, "given|unset|end\n");
}

TEST_F(ChildTest, TheProgramIsLookedUpOnTheChildsPath) {
    // "sh" is not on this PATH: the lookup is the child's, not the process's.
    const CaptureResult missing = sh("exit 0", {"PATH=/nonexistent"});
    ASSERT_TRUE(std::holds_alternative<RunFailure>(missing));
    EXPECT_FALSE(std::get<RunFailure>(missing).started);
    EXPECT_EQ(std::get<RunFailure>(missing).message, "No such file or directory");
}

TEST_F(ChildTest, ALimitKillsTheWholeGroup) {
    testpeers_dir_ = fs::temp_directory_path() / ("quorv-child-" + std::to_string(::getpid()));
    fs::create_directories(testpeers_dir_);
    const fs::path marker = testpeers_dir_ / "pid";
    const CaptureResult got =
        sh("sleep 60 & echo $! > " + marker.string() + "; wait", {"PATH=/usr/bin:/bin"}, 1000ms);
    ASSERT_TRUE(std::holds_alternative<RunFailure>(got));
    EXPECT_TRUE(std::get<RunFailure>(got).timed_out);
    std::string pid;
    {
        std::FILE* f = std::fopen(marker.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[32] = {};
        if (std::fgets(line, sizeof line, f)) pid = line;
        std::fclose(f);
    }
    const fs::path proc = "/proc/" + pid.substr(0, pid.find('\n'));
    for (int i = 0; i < 3000 && fs::exists(proc); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(proc));
    fs::remove_all(testpeers_dir_);
}

// A child dropped while it runs, given an end grace, on a runtime of one worker: the drop returns at
// once (the child is still there to be reaped), the child is asked to end and reaped when it does,
// and one that ignores the request is killed when the grace is over.
TEST(ChildEndGrace, ADroppedChildIsGivenItsGraceWithoutHoldingTheWorker) {
    runtime::Runtime one{1, 1};
    const fs::path dir = fs::temp_directory_path() / ("quorv-grace-" + std::to_string(::getpid()));
    struct Case {
        std::string
            script;  // P: where its pid goes; M: what it writes when asked to end; G: its leave to end
        std::chrono::milliseconds grace;
        bool answers_the_request;
    };
    // Python, whose handler runs whenever the request comes (a shell's trap may miss one that
    // comes while it starts a command).
    const std::string start = "import os, signal, time\n";
    const std::string ready =
        "open('P.tmp', 'w').write(str(os.getpid()))\nos.rename('P.tmp', 'P')\n"
        "while True: time.sleep(0.1)\n";
    const Case cases[] = {
        {start +
             // It ends only once the test lets it (G), after looking: a child that ended at once
             // could be reaped by the drop's first look, before the test sees it still there.
             "def asked(*_):\n    open('M', 'w').write('asked')\n"
             "    while not os.path.exists('G'): time.sleep(0.01)\n    os._exit(0)\n"
             "signal.signal(signal.SIGTERM, asked)\n" +
             ready,
         60000ms, true},
        {start + "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" + ready, 300ms, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ChildSpec spec{"/usr/bin/python3", {"-c", c.script}, {"PATH=/usr/bin:/bin"}, dir, c.grace};
        auto drop = [](ChildSpec spec, fs::path pid_file) -> asio::awaitable<std::pair<pid_t, bool>> {
            pid_t pid = -1;
            {
                auto started = Child::start(co_await asio::this_coro::executor, spec);
                if (!started) co_return std::pair<pid_t, bool>{-1, false};
                asio::steady_timer tick(co_await asio::this_coro::executor);
                for (int i = 0; i < 6000 && !fs::exists(pid_file); ++i) {
                    tick.expires_after(10ms);
                    co_await tick.async_wait(asio::use_awaitable);
                }
                std::ifstream in(pid_file);
                in >> pid;
            }
            // Dropped: still there, as nothing could reap it while this worker ran on.
            co_return std::pair<pid_t, bool>{pid, pid > 0 && ::kill(pid, 0) == 0};
        };
        const auto [pid, there_after_drop] = one.block_on(drop(spec, dir / "P"));
        ASSERT_GT(pid, 0) << c.script;
        EXPECT_TRUE(there_after_drop) << "the drop waited for the child: " << c.script;
        std::ofstream(dir / "G") << "go";
        for (int i = 0; i < 3000 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_NE(::kill(pid, 0), 0) << "the child was never reaped: " << c.script;
        EXPECT_EQ(fs::exists(dir / "M"), c.answers_the_request) << c.script;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quorv::process
