/*
 * Echoes bytes back over TCP loopback or a Unix socket. The helpers return a bound, listening
 * descriptor; the base class takes it over and accepts, reads and writes on one thread, so a
 * second client waits in the backlog until the first connection ends.
 */
#include "peers/echo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace quorv::testpeers {

namespace {

int listen_tcp_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("echo server: cannot listen");
    }
    return fd;
}

int listen_unix(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("unix echo: cannot listen");
    }
    return fd;
}

// Reads back the port that the kernel chose, because the bind asked for port 0; ntohs turns it
// into host byte order.
std::uint16_t local_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

EchoListener::EchoListener(int fd) : fd_(fd) {
    thread_ = std::thread([fd] {
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                // Zero bytes mean that the client hung up. An error or a short write ends the
                // connection as well, and the thread goes on to the next client.
                if (n <= 0 || ::write(c, buffer, static_cast<std::size_t>(n)) != n) break;
            }
            ::close(c);
        }
    });
}

// Shutting the listening socket down makes a blocked accept fail, which ends the thread; otherwise
// the join would keep waiting. A connection being served ends only with its client, so clients
// have to hang up first.
EchoListener::~EchoListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

EchoServer::EchoServer() : EchoServer(listen_tcp_loopback()) {}

EchoServer::EchoServer(int fd) : EchoListener(fd), port_(local_port(fd)) {}

UnixEcho::UnixEcho(const std::filesystem::path& path) : EchoListener(listen_unix(path)) {}

}  // namespace quorv::testpeers
