// Test hosts in network namespaces of the test's own: the program moves itself into a private
// namespace in its main (before any thread starts, so the namespace is the whole process's), and a
// fixture adds a second namespace joined to it by a veth pair, with documentation-range addresses no
// interface of the machine has. Both need root.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorv::testsupport {

// Moves the process into a private network namespace with loopback up and IPv6 off; "" when done,
// else why not (not root, unshare refused, loopback not brought up).
std::string enter_private_netns();

// Runs a fixed command of the test under a shell, with the system folders as PATH; its status.
int netns_sh(const std::string& command);

// A second namespace held by a child process that only waits, joined to this one by the veth pair
// `<link>0` (here, `near_address`/24) and `<link>1` (there, `far_address`/24). Removed with the
// object: the child is killed and the pair deleted.
class FarNamespace {
  public:
    FarNamespace(std::string link, std::string near_address, std::string far_address);
    ~FarNamespace();
    FarNamespace(const FarNamespace&) = delete;
    FarNamespace& operator=(const FarNamespace&) = delete;

    // "" once the namespace and its link are up, else the step that failed.
    const std::string& failure() const { return failure_; }
    // The prefix that runs a command in the far namespace ("nsenter -t PID -n ").
    const std::string& in_far() const { return in_far_; }
    pid_t pid() const { return pid_; }

  private:
    std::string link_;
    std::string failure_;
    std::string in_far_;
    pid_t pid_ = -1;
};

}  // namespace quorv::testsupport
