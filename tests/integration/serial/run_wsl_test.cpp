// The "wsl.exe" runner against fake programs of that name on the search path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "peers/process.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"
#include "wsl/run_wsl.hpp"

namespace quorv::wsl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a temporary directory first on PATH, so that run_wsl finds the script written by fake()
// there. PATH belongs to the whole process, so the destructor puts the old value back for later
// tests.
class RunWslTest : public ::testing::Test {
  protected:
    // getenv returns null for an unset variable, which std::string must not be given, so that case
    // is stored as empty text.
    RunWslTest() : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~RunWslTest() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // A shell script named wsl.exe.
    void fake(const std::string& body) {
        const fs::path program = bin.path() / "wsl.exe";
        test::write_file(program, "#!/bin/sh\n" + body + "\n");
        ::chmod(program.c_str(), 0755);
    }
    // Blocks the test thread until the coroutine ends.
    Result<std::string> run(std::vector<std::string> args, std::chrono::milliseconds limit = 30s) {
        return rt.block_on(run_wsl(std::move(args), limit));
    }

    testpeers::TempDir bin{"quorvwsl"};
    runtime::Runtime rt{2, 2};

  private:
    std::string saved_path_;
};

// No fake() call here, so the search finds nothing and the system's text for ENOENT ends the
// message.
TEST_F(RunWslTest, WithoutTheProgramTheSystemsSentence) {
    const auto got = run({"-l", "-q"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Failed to execute wsl.exe: No such file or directory");
}

TEST_F(RunWslTest, Utf16ListWithBomAndCrLfComesBackAsPlainLines) {
    // The arguments arrive one by one; the list is printed as wsl.exe prints it.
    fake(R"([ "$1" = "-l" ] && [ "$2" = "-q" ] && [ $# -eq 2 ] || exit 3
printf '\377\376U\000b\000u\000n\000t\000u\000\r\000\n\000D\000e\000b\000i\000a\000n\000\r\000\n\000')");
    // The script prints FF FE, the little-endian byte order mark, then each ASCII character
    // followed by a zero byte. Wrong arguments end it with code 3 and fail the next assertion.
    const auto got = run({"-l", "-q"});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "Ubuntu\nDebian\n");
}

TEST_F(RunWslTest, FailuresTheirSentences) {
    fake(
        R"(printf '\377\376T\000h\000e\000r\000e\000 \000i\000s\000 \000n\000o\000 \000d\000i\000s\000t\000r\000o\000\r\000\n\000' >&2; echo ignored; exit 1)");
    auto got = run({"-d", "x"});
    ASSERT_FALSE(got);
    // A blank before the BOM makes it no BOM; the zero high bytes still say UTF-16.
    EXPECT_NE(got.error().message.find("There is no distro"), std::string::npos) << got.error().message;

    // Single-byte text this time; the trailing CR LF is not part of the message.
    fake("printf 'There is no distro\\r\\n' >&2; exit 1");
    got = run({});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "There is no distro");

    // With only blanks on stderr there is no sentence to show, so the exit code is reported; "out"
    // on stdout is not used.
    fake("echo out; printf ' \\n\\t' >&2; exit 1");
    got = run({});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "wsl.exe exited with exit code: 1");
}

TEST_F(RunWslTest, AnEmptySuccessIsEmptyTextAndStderrOfASuccessIsNotUsed) {
    fake("echo noise >&2; exit 0");
    const auto got = run({});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "");
}

TEST_F(RunWslTest, ARunThatOutlastsTheLimitIsKilled) {
    const fs::path marker = bin.path() / "pid";
    // The script records the pid of its background sleep and waits for it, so both processes are
    // alive when the limit passes.
    fake("sleep 30 & echo $! > " + marker.string() + "; wait");
    const auto start = std::chrono::steady_clock::now();
    const auto got = run({}, 1500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(got);
    // The limit is shown in whole seconds, rounded down: 1500 ms gives 1.
    EXPECT_EQ(got.error().message, "wsl.exe did not answer within 1 seconds");
    const std::string pid = test::read_file(marker);
    ASSERT_FALSE(pid.empty());
    // The program's own child went with it.
    const fs::path proc = "/proc/" + pid.substr(0, pid.find('\n'));
    // A killed child stays in /proc until its new parent reaps it, so its end is polled for.
    for (int i = 0; i < 1500 && fs::exists(proc); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(proc));
}

}  // namespace
}  // namespace quorv::wsl
