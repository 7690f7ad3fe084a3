/*
 * Plays the server side of a MySQL login just far enough to confront a client with a chosen plugin
 * name, then turns it away. start() binds a loopback socket and hands it to one thread, where
 * serve() takes connections in turn and serve_one() sends the greeting, the switch request and the
 * error, reading one client packet before each of the last two. Those packets are used for their
 * sequence number alone; their contents are dropped. The destructor signals the thread and joins
 * it before the socket is closed.
 */
#include "peers/mysql_greeting.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace quorv::testpeers {
namespace {

// Low byte first, as the protocol wants: 1045 is 0x0415 and goes out as 15 04.
void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Frames the payload with a three-byte length, low byte first, and a sequence number: 300 bytes
// give 2C 01 00. Nothing is split, so a payload must stay below 16 MiB. MSG_NOSIGNAL turns a
// vanished client into a false result instead of a SIGPIPE that would end the test program.
bool send_packet(int fd, std::uint8_t seq, const std::string& payload) {
    std::string frame;
    const auto size = static_cast<unsigned>(payload.size());
    frame.push_back(static_cast<char>(size & 0xff));
    frame.push_back(static_cast<char>((size >> 8) & 0xff));
    frame.push_back(static_cast<char>((size >> 16) & 0xff));
    frame.push_back(static_cast<char>(seq));
    frame += payload;
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// recv may deliver less than asked, so this loops until the count is used up. The ten seconds
// limit each wait, not the whole read; a timeout, an error or a closed connection gives false.
bool read_exact(int fd, char* out, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        const auto got = ::recv(fd, out, size, 0);
        if (got <= 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads one packet; returns its sequence number, or -1 when the client went away.
int read_packet(int fd) {
    char head[4];
    if (!read_exact(fd, head, 4)) return -1;
    // The casts to unsigned char prevent sign extension where char is signed. 2C 01 00 becomes 44
    // + 256 = 300.
    const std::size_t size = static_cast<unsigned char>(head[0]) |
                             (static_cast<unsigned char>(head[1]) << 8) |
                             (static_cast<unsigned char>(head[2]) << 16);
    // The body is read although nobody looks at it, so that the next read starts at a packet
    // header.
    std::vector<char> body(size);
    if (size > 0 && !read_exact(fd, body.data(), size)) return -1;
    return static_cast<unsigned char>(head[3]);
}

constexpr std::string_view kScramble = "abcdefghijklmnopqrst";  // 20 bytes

}  // namespace

std::unique_ptr<MysqlGreeting> MysqlGreeting::start(std::string plugin) {
    std::unique_ptr<MysqlGreeting> server(new MysqlGreeting());
    server->plugin_ = std::move(plugin);
    server->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname below tells which.
    addr.sin_port = 0;
    if (::bind(server->listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(server->listener_, 8) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(server->listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    server->port_ = ntohs(addr.sin_port);
    // Started last, when the listener and plugin name are set. The raw pointer stays valid after
    // the return because moving the unique_ptr does not move the object.
    server->thread_ = std::thread([raw = server.get()] { raw->serve(); });
    return server;
}

MysqlGreeting::~MysqlGreeting() {
    // The flag is raised before shutdown wakes the thread, so the loop ends at its next test.
    // Closing waits until after the join, or the descriptor number could be reused while the
    // thread still polls it. The checks also cover an object abandoned halfway through start().
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void MysqlGreeting::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The timeout makes the loop look at stopping_ again at least every 200 ms while no client
        // comes.
        if (::poll(&p, 1, 200) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve_one(fd);
        ::close(fd);
    }
}

void MysqlGreeting::serve_one(int fd) const {
    // Protocol 41, secure connection, plugin authentication, long flags; no TLS.
    const unsigned caps = 0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000;
    std::string greeting;
    greeting.push_back(10);
    greeting += "10.11.0-scripted";
    greeting.push_back('\0');
    put32(greeting, 7);
    greeting += kScramble.substr(0, 8);
    greeting.push_back('\0');
    // The flags travel in two halves: caps is 0xAA20D, so A20D goes here and 000A after the status
    // field.
    put16(greeting, caps & 0xffff);
    greeting.push_back(45);  // utf8mb4
    put16(greeting, 0x0002);
    put16(greeting, caps >> 16);
    // Length of the scramble with its closing NUL: 20 + 1. Eight bytes went out above, the other
    // twelve follow the filler.
    greeting.push_back(21);
    greeting.append(10, '\0');
    greeting += kScramble.substr(8);
    greeting.push_back('\0');
    greeting += plugin_;
    greeting.push_back('\0');
    if (!send_packet(fd, 0, greeting)) return;

    int seq = read_packet(fd);
    if (seq < 0) return;
    // Ask again, in case the client answered with another method first.
    std::string change;
    change.push_back(static_cast<char>(0xfe));
    change += plugin_;
    change.push_back('\0');
    change += kScramble;
    change.push_back('\0');
    // Numbering runs on across both directions: greeting 0, client 1, this switch 2, client 3,
    // error 4.
    if (!send_packet(fd, static_cast<std::uint8_t>(seq + 1), change)) return;
    seq = read_packet(fd);
    if (seq < 0) return;

    std::string refused;
    // 0xff marks an error packet; after the code, '#' introduces the five-character SQL state.
    refused.push_back(static_cast<char>(0xff));
    put16(refused, 1045);
    refused += "#28000";
    refused += "Access denied for user (scripted server)";
    send_packet(fd, static_cast<std::uint8_t>(seq + 1), refused);
}

}  // namespace quorv::testpeers
