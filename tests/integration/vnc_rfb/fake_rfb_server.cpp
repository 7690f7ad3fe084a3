/*
 * Plays the server end of an RFB connection for tests: a loopback listener, one accepted client
 * and a script that runs over that client on a separate thread. The constructor binds and listens
 * before it returns, so the port can be used at once, while accept, script and close happen on the
 * thread. The receiving helpers report a closed or silent peer through short or empty data, or
 * false, and do not throw. The destructor joins the thread, so what a script wrote to captured
 * variables may be read once the server object is gone.
 */
#include "fake_rfb_server.hpp"

#include "rfb_test_codec.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorv::vnc::rfb::testing {

void FakeConnection::send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed write ends the send without a report; MSG_NOSIGNAL makes writing to a closed
        // peer an error here instead of a SIGPIPE that would end the test process.
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void FakeConnection::send(std::string_view text) {
    send(Bytes(text.begin(), text.end()));
}

Bytes FakeConnection::recv(std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

// The type byte decides how much more to read: a fixed length for 0, 3, 4 and 5, a length from the
// header for 2, 6 and 251. An unlisted type comes back as its single byte.
Bytes FakeConnection::read_client_message() {
    Bytes out = recv(1);
    if (out.empty()) return out;
    const auto more = [&](std::size_t n) {
        Bytes b = recv(n);
        out.insert(out.end(), b.begin(), b.end());
        return b;
    };
    switch (out[0]) {
        case 0:
            more(19);
            break;
        case 2: {
            const Bytes h = more(3);
            // The count is big-endian and each entry has 4 bytes: a header of 0, 0, 9 asks for 36
            // more.
            if (h.size() == 3) more(((std::size_t{h[1]} << 8) | h[2]) * 4);
            break;
        }
        case 3:
            more(9);
            break;
        case 4:
            more(7);
            break;
        case 5:
            more(5);
            break;
        case 6: {
            const Bytes h = more(7);
            if (h.size() == 7)
                more((std::size_t{h[3]} << 24) | (std::size_t{h[4]} << 16) | (std::size_t{h[5]} << 8) | h[6]);
            break;
        }
        case 251: {
            const Bytes h = more(7);
            // One screen makes the message 1 + 7 + 16 = 24 bytes.
            if (h.size() == 7) more(std::size_t{h[5]} * 16);
            break;
        }
        default:
            break;
    }
    return out;
}

void FakeConnection::wait_closed() {
    char buf[4096];
    while (::recv(fd_, buf, sizeof buf, 0) > 0) {
    }
}

bool FakeConnection::standard_handshake(std::uint16_t width, std::uint16_t height) {
    send("RFB 003.008\n");
    if (recv(12).size() != 12) return false;
    send(Bytes{1, 1});
    if (recv(1) != Bytes{1}) return false;
    send(Out().u32(0).bytes);
    if (recv(1).size() != 1) return false;  // shared flag
    Out init;
    init.u16(width).u16(height).u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0);
    init.u8(0).u8(0).u8(0).u32(4).text("fake");
    send(init.bytes);
    pixel_format_message = recv(20);
    const Bytes head = recv(4);
    if (head.size() != 4 || head[0] != 2) return false;
    const std::size_t count = (std::size_t{head[2]} << 8) | head[3];
    const Bytes list = recv(count * 4);
    ByteReader r(list);
    std::int32_t e = 0;
    while (r.s32(e)) encodings.push_back(e);
    // A list cut short by a close yields fewer entries than announced and fails here.
    return encodings.size() == count;
}

FakeRfbServer::FakeRfbServer(std::function<void(FakeConnection&)> script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0)
        throw std::runtime_error("fake RFB server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        timeval limit{60, 0};  // a broken test must not hang the suite
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        FakeConnection connection(fd);
        script(connection);
        ::close(fd);
    });
}

FakeRfbServer::~FakeRfbServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

}  // namespace quorv::vnc::rfb::testing
