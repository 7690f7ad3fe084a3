#include "ssh/proxy/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ssh/base/fd.hpp"

extern char** environ;

namespace quorv::ssh::proxy {

namespace {

// Everything below runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(const char* const argv[], ChildStdio stdio, pid_t parent, int report_fd) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent went away before the line above

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);

    // Move the report pipe out of the way of 0..2 first, then place the child's descriptors.
    if (report_fd <= 2) {
        report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
        if (report_fd < 0) ::_exit(127);
    }
    auto place = [&](int from, int to) {
        if (from < 0) return true;
        if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
        return ::dup2(from, to) == to;
    };
    int err = errno;
    if (!place(stdio.in, 0) || !place(stdio.out, 1) || !place(stdio.err, 2)) {
        err = errno;
        (void)!::write(report_fd, &err, sizeof err);
        ::_exit(127);
    }
    // Descriptors other threads opened without close-on-exec must not leak into the command.
    ::syscall(SYS_close_range, 3U, static_cast<unsigned>(report_fd) - 1U, 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(report_fd) + 1U, ~0U, 0U);

    ::execve("/bin/sh", const_cast<char* const*>(argv), environ);
    err = errno;
    (void)!::write(report_fd, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

Result<pid_t> start_shell_command(const std::string& command, ChildStdio stdio) {
    const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return make_error(Errc::io, std::string("could not start /bin/sh: ") + std::strerror(errno));
    }
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return make_error(Errc::io, std::string("could not start /bin/sh: ") + std::strerror(errno));
    if (pid == 0) run_child(argv, stdio, parent, report_write.get());

    ::setpgid(pid, pid);  // also here, so that the group exists before anyone signals it
    report_write.reset();
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        wait_for_child(pid);
        return make_error(Errc::io, std::string("could not start /bin/sh: ") + std::strerror(child_errno));
    }
    return pid;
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
