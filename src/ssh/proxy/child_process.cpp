#include "ssh/proxy/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "process/spawn.hpp"

namespace quorv::ssh::proxy {

namespace {

// A descriptor given, or this process's own stream when none is.
process::Stdio given_or_ours(int fd) {
    return fd < 0 ? process::Stdio::inherit() : process::Stdio::descriptor(fd);
}

}  // namespace

Result<pid_t> start_shell_command(const std::string& command, ChildStdio stdio) {
    const std::vector<std::string> argv = {"sh", "-c", command};
    // Started by fork and exec so that the kernel ends it with the thread that started it.
    auto pid = process::spawn(process::SpawnSpec{.program = "/bin/sh",
                                                 .argv = argv,
                                                 .in = given_or_ours(stdio.in),
                                                 .out = given_or_ours(stdio.out),
                                                 .err = given_or_ours(stdio.err),
                                                 .end_with_starter = true});
    if (!pid) return make_error(Errc::io, "could not start /bin/sh: " + pid.error().message);
    return *pid;
}

int wait_for_child(pid_t pid) noexcept {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

ChildGuard::~ChildGuard() {
    if (pid_ <= 0) return;
    // The group first (the shell's own children), then the child itself in case it left the group.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait_for_child(pid_);
}

}  // namespace quorv::ssh::proxy
