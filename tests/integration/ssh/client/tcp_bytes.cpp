// The kernel's count of bytes received on a TCP socket (kept apart: linux/tcp.h and the C
// library's netinet/tcp.h cannot meet in one file).
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace quorv::ssh::client::test {

std::uint64_t tcp_bytes_received(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_bytes_received;
}

}  // namespace quorv::ssh::client::test
