// Listening and accepted sockets of forwards and tunnels are closed in programs this process starts:
// a child holding a listener would keep its port open after the forward or tunnel stopped.
#pragma once

#include <fcntl.h>

namespace quorv::ssh::forwarding {

inline void close_on_exec(int fd) noexcept {
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace quorv::ssh::forwarding
