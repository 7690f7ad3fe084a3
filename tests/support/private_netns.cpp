/*
 * Builds isolated networks from `unshare`, a forked process that keeps the second namespace alive,
 * and `ip` commands run through the shell. `enter_private_netns` comes first, so that the near end
 * of the veth pair is made in the private namespace. Failures come back as text, not exceptions.
 */
#include "support/private_netns.hpp"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorv::testsupport {

std::string enter_private_netns() {
    if (::geteuid() != 0)
        return "a private network namespace needs root; this test runs as uid " + std::to_string(::geteuid());
    if (::unshare(CLONE_NEWNET) != 0)
        return "unshare(CLONE_NEWNET) failed: " + std::string(std::strerror(errno));
    // A new namespace starts with loopback down. The IPv6 switch under /proc/sys/net belongs to
    // the namespace of the process that writes it, so the machine's own setting stays.
    if (netns_sh("ip link set lo up && echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6") != 0)
        return "loopback could not be brought up in the private namespace";
    return {};
}

// Compare the result with 0 only: `system` returns a wait status, in which exit code 1 reads as
// 256.
int netns_sh(const std::string& command) {
    const std::string line = "PATH=/usr/sbin:/usr/bin:/sbin:/bin; " + command;
    return std::system(line.c_str());  // NOLINT(cert-env33-c): fixed commands of the test
}

FarNamespace::FarNamespace(std::string link, std::string near_address, std::string far_address)
    : link_(std::move(link)) {
    // The child says on a pipe once it has its namespace: nsenter would otherwise join ours.
    int ready[2];
    if (::pipe(ready) != 0) {
        failure_ = "pipe failed: " + std::string(std::strerror(errno));
        return;
    }
    pid_ = ::fork();
    // The child leaves through `_exit`, so the exit handlers and buffered output copied from the
    // parent do not run twice.
    if (pid_ == 0) {
        ::close(ready[0]);
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(1);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        ::close(ready[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    if (pid_ < 0) {
        ::close(ready[0]);
        failure_ = "fork failed: " + std::string(std::strerror(errno));
        return;
    }
    // If the child exits early, its end of the pipe closes, `poll` wakes at once and `read` gives
    // 0, so the full 10 s pass only for a child that hangs. This needs the parent's own write end
    // closed first.
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    const bool entered = ::poll(&wait, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!entered) {
        failure_ = "the far namespace's process did not make its namespace within 10 s";
        return;
    }
    // For process 4321 this is "nsenter -t 4321 -n ", with the space that lets a command follow.
    in_far_ = "nsenter -t " + std::to_string(pid_) + " -n ";
    const std::string near = link_ + "0";
    const std::string far = link_ + "1";
    // The far end gets its address only after the move, because changing namespace drops
    // addresses. Its commands run in a quoted `sh -c` so that the redirection into /proc is opened
    // in the far namespace, not here.
    if (netns_sh("ip link add " + near + " type veth peer name " + far) != 0)
        failure_ = "the veth pair " + near + " could not be made";
    else if (netns_sh("ip link set " + far + " netns " + std::to_string(pid_)) != 0)
        failure_ = far + " could not be moved into the far namespace";
    else if (netns_sh(in_far_ +
                      "sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6; ip link set lo up; " +
                      "ip addr add " + far_address + "/24 dev " + far + "; ip link set " + far + " up'") != 0)
        failure_ = far + " could not be brought up in the far namespace";
    else if (netns_sh("ip addr add " + near_address + "/24 dev " + near + " && ip link set " + near +
                      " up") != 0)
        failure_ = near + " could not be brought up";
}

FarNamespace::~FarNamespace() {
    // The guard matters: `kill` with -1 would signal every process it may reach. Deleting the near
    // end removes its peer too.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    (void)netns_sh("ip link del " + link_ + "0 2>/dev/null");
}

}  // namespace quorv::testsupport
