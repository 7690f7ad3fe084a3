// SIGTERM ends the headless program within a few seconds, also when work still runs that will
// never end by itself: here a job of the blocking pool reading a FIFO that no one writes to (the
// way a backup preview of a FIFO, or a call waiting on a peer that never answers, held the exit).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace quorv::shell {
namespace {

using namespace std::chrono_literals;

// The child: the headless shell on a runtime whose blocking pool is stuck, ready once set up.
[[noreturn]] void run_child(const std::filesystem::path& data, const std::string& fifo, int ready_fd) {
    int code = 90;
    {
        runtime::Runtime runtime(1, 1);
        runtime.post_blocking(runtime::BlockingJob([fifo] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for a writer that never comes
            char byte = 0;
            if (fd >= 0) (void)::read(fd, &byte, 1);
        }));
        ShellOptions options;
        options.headless = true;
        options.single_instance = false;
        options.data_dir = data;
        std::ostringstream address;
        options.address_out = &address;
        options.after_setup = [ready_fd](Shell&) {
            (void)::write(ready_fd, "r", 1);
            ::close(ready_fd);
        };
        code = run_shell(options, state::AppState::create(data), runtime);
    }  // the runtime joins its threads here
    std::_Exit(code);
}

TEST(Shutdown, SigtermEndsTheProgramWhateverStillRuns) {
    test::TempHome home;
    const std::string fifo = (home.root() / "never-written").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        run_child(home.data_dir(), fifo, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the shell did not start";
    ::close(ready[0]);

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(50ms);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the program was still running 30 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorv::shell
