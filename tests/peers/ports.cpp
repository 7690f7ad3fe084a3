// Ports for tests' servers. Tests run side by side in many processes; a port that was merely free
// a moment ago (bind to port 0, close) can be handed to another process's server, or become the
// local end of a connection, before our server binds it, and a test then talks to another test's
// server. Here each port is taken from below (or above) the kernel's range for connections' local
// ends and held with a lock file until the process exits.
#include "peers/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace quorv::testpeers {
namespace {

// The ports no connection's local end is taken from: below the kernel's range when there is room.
std::pair<int, int> reserved_range() {
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    if (low - 10000 >= 2000) return {10000, low - 1};
    return {high + 1, 65535};
}

bool nothing_bound(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Without SO_REUSEADDR, so that a port with connections still closing is passed over as well.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::uint16_t free_port() {
    // One folder for every user and checkout on the machine, open to all like the temporary folder.
    // It is the machine's /tmp and not TMPDIR: ports are the machine's, and programs that each got
    // a temporary folder of their own (a benchmark's, a test's child) must still see each other's locks.
    const std::filesystem::path folder = "/tmp/quorv-test-ports";
    std::error_code ignored;
    if (std::filesystem::create_directory(folder, ignored))
        std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                                     ignored);
    const auto [low, high] = reserved_range();
    const int count = high - low + 1;
    std::random_device seed;
    const int first = static_cast<int>(std::uniform_int_distribution<int>(0, count - 1)(seed));
    for (int i = 0; i < count; ++i) {
        const int port = low + (first + i) % count;
        const auto lock = folder / std::to_string(port);
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        // The lock stays with the open file until the process ends; a second lock on the same
        // file fails even within this process, so one process never gets a port twice.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && nothing_bound(port))
            return static_cast<std::uint16_t>(port);
        ::close(fd);
    }
    throw std::runtime_error("no free port for a test server");
}

}  // namespace quorv::testpeers
