// The shell a ProxyCommand or LocalCommand runs in: its streams the descriptors given, and nothing
// of ours beyond them.
#include "ssh/proxy/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quorv::ssh::proxy {
namespace {

std::string read_shell_output(int fd) {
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

TEST(ShellCommandChild, StartsInAGroupOfItsOwnWithDefaultSignalsAndOnlyTheGivenDescriptors) {
    // What a careless start would hand on: a descriptor without close-on-exec, an ignored signal.
    const int ours = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(ours, 2);
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The C library's own two internal signals (32 and 33) are left out of the ignored set.
    const std::string command =
        "read line; echo \"got $line\"; echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; "
        "grep '^SigBlk:' /proc/self/status; "
        "echo \"ignored $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status) & ~0x180000000 ))\"; "
        "if [ -e /proc/$$/fd/" +
        std::to_string(ours) + " ]; then echo ours; else echo none; fi";
    auto pid = start_shell_command(command, ChildStdio{pair[1], pair[1], -1});
    ::close(pair[1]);
    ::signal(SIGUSR2, old_usr2);
    ::close(ours);
    ASSERT_TRUE(pid) << pid.error().message;
    ChildGuard guard(*pid);
    ASSERT_EQ(::write(pair[0], "hello\n", 6), 6);
    const std::string out = read_shell_output(pair[0]);
    ::close(pair[0]);
    const std::string id = std::to_string(*pid);
    EXPECT_EQ(out, "got hello\n" + id + " " + id + "\nSigBlk:\t0000000000000000\nignored 0\nnone\n");
}

}  // namespace
}  // namespace quorv::ssh::proxy
