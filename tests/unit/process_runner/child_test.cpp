// The runner against real children: exit codes (a signal as 128 + N), the explicit environment,
// input from the null device, a program that is not there, and a time limit that kills the group.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <variant>

#include "process/capture.hpp"
#include "runtime/runtime.hpp"

namespace quorv::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

}  // namespace
}  // namespace quorv::process
