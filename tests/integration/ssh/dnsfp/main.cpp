// The tests of this folder run in a network namespace of their own when the system allows it
// (as root): only a loopback interface, so no query can leave the machine whatever the resolver
// tries. Log records go to a memory sink the tests read.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log_capture.hpp"

namespace {

bool enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

int main(int argc, char** argv) {
    if (!enter_private_network())
        std::fprintf(stderr,
                     "note: no private network namespace; the resolver is limited to its stub zones\n");
    quorv::ssh::dnsfp::test::install_log_capture();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
