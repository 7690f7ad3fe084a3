// Children started with "/bin/sh -c <command>" for ProxyCommand and LocalCommand: each in its own
// process group, killed by the kernel when the thread that started it goes away
// (PR_SET_PDEATHSIG), with only the descriptors it is given (standard error inherited unless one
// is given) and default signal handling.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/result.hpp"

namespace quorv::ssh::proxy {

struct ChildStdio {
    int in = -1;   // becomes the child's descriptor 0
    int out = -1;  // becomes 1
    int err = -1;  // becomes 2; -1 keeps ours
};

// Starts the shell on `command`. Failure: "could not start /bin/sh: {reason}" (fork, or the exec
// itself, reported back through a close-on-exec pipe).
Result<pid_t> start_shell_command(const std::string& command, ChildStdio stdio);

// Owns a started child: dropping it kills the child's whole process group and reaps the child.
class ChildGuard {
  public:
    explicit ChildGuard(pid_t pid) noexcept : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard();

    pid_t pid() const noexcept { return pid_; }

  private:
    pid_t pid_;
};

// Waits for `pid` to end (retrying on EINTR); its exit status, or -1.
int wait_for_child(pid_t pid) noexcept;

}  // namespace quorv::ssh::proxy
