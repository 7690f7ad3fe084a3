// Every way a child is started gives it the same start: a process group it leads, no blocked and
// no ignored signal, and no descriptor of ours but its three standard streams, even while the
// starter holds a descriptor without close-on-exec, blocks a signal and ignores another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "process/capture.hpp"
#include "process/spawn.hpp"
#include "runtime/runtime.hpp"

namespace quorv::process {
namespace {

// Prints the shell's own id and group, the blocked and ignored signal sets its commands start with
// (read by them: the shell blocks every signal while it waits for one) and its descriptors.
// The C library's posix_spawn leaves its own two internal signals (32 and 33, which no program is
// sent) ignored; every signal of the standard and real-time ranges is counted.
const std::string kSpawnProbe =
    "echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; grep '^SigBlk:' /proc/self/status; "
    "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); echo \"ignored $(( 0x$ign & ~0x180000000 "
    "))\"; "
    // ls alone, not in a pipeline: while a pipeline's commands start, the shell itself holds the
    // pipe's two ends, which ls would list as the shell's own.
    "ls /proc/$$/fd";

std::string clean_start_for(const std::string& pid_line) {
    const std::string pid = pid_line.substr(0, pid_line.find(' '));
    return pid + " " + pid + "\nSigBlk:\t0000000000000000\nignored 0\n0\n1\n2\n";
}

std::string read_spawned_output(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return out;
        }
    }
}

int reap_spawned(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The starter's state a careless spawn would hand on.
class OneSpawnPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        leaked_ = ::open("/dev/null", O_RDONLY);  // no close-on-exec
        ASSERT_GT(leaked_, 2);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_), 0);
        old_usr2_ = ::signal(SIGUSR2, SIG_IGN);
    }
    void TearDown() override {
        ::signal(SIGUSR2, old_usr2_);
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        if (leaked_ >= 0) ::close(leaked_);
    }
    int leaked_ = -1;
    sigset_t old_mask_{};
    sighandler_t old_usr2_ = SIG_DFL;
};

TEST_F(OneSpawnPathTest, EveryWayStartsTheChildClean) {
    const std::vector<std::string> argv = {"sh", "-c", kSpawnProbe};
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    struct Case {
        const char* name;
        bool forked;
        bool socket_input;  // standard input and output on one socket, as a connection's command has
    };
    const Case cases[] = {{"spawned, null input", false, false},
                          {"spawned, socket", false, true},
                          {"forked, null input", true, false},
                          {"forked, socket", true, true}};
    for (const Case& c : cases) {
        int fds[2];
        if (c.socket_input) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        } else {
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        }
        const int reader = fds[0];
        const int writer = fds[1];
        SpawnSpec spec{.program = "/bin/sh",
                       .argv = argv,
                       .env = env,
                       .in = c.socket_input ? Stdio::descriptor(writer) : Stdio::null_device(),
                       .out = Stdio::descriptor(writer),
                       .err = Stdio::null_device(),
                       .end_with_starter = c.forked};
        auto pid = spawn(spec);
        ::close(writer);
        ASSERT_TRUE(pid) << c.name << ": " << pid.error().message;
        const std::string out = read_spawned_output(reader);
        ::close(reader);
        const int status = reap_spawned(*pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        EXPECT_EQ(out, clean_start_for(out)) << c.name;
    }

    // The runner on the runtime starts its children the same way.
    runtime::Runtime rt{2, 2};
    const CaptureResult got = rt.block_on(run_captured(ChildSpec{"sh", {"-c", kSpawnProbe}, env}));
    ASSERT_TRUE(std::holds_alternative<Captured>(got));
    const std::string out = std::get<Captured>(got).out;
    EXPECT_EQ(out, clean_start_for(out));
}

TEST_F(OneSpawnPathTest, AProgramThatCannotStartIsReportedInTheSystemsWords) {
    const std::vector<std::string> argv = {"missing"};
    for (const bool forked : {false, true}) {
        auto pid =
            spawn(SpawnSpec{.program = "/nonexistent/missing", .argv = argv, .end_with_starter = forked});
        ASSERT_FALSE(pid) << forked;
        EXPECT_EQ(pid.error().message, "No such file or directory") << forked;
    }
}

TEST_F(OneSpawnPathTest, AChildStartedToEndWithItsStarterIsKilledWhenTheStarterEnds) {
    const std::vector<std::string> argv = {"sh", "-c", "exec sleep 600"};
    Result<pid_t> pid = make_error("not started");
    std::thread starter(
        [&] { pid = spawn(SpawnSpec{.program = "/bin/sh", .argv = argv, .end_with_starter = true}); });
    starter.join();
    ASSERT_TRUE(pid) << pid.error().message;
    const int status = reap_spawned(*pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace quorv::process
