#include "peers/hostile_http.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace quorv::testpeers {

namespace hostile {

// Writes all of `bytes`; false once the client has gone.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to the blank line of a request head; false when the client goes first or the server
// stops.
bool read_head(int fd, const std::atomic<bool>& stopping) {
    std::string seen;
    char byte = 0;
    while (seen.find("\r\n\r\n") == std::string::npos) {
        if (stopping.load()) return false;
        if (!ClientThreads::readable(fd)) continue;
        if (::recv(fd, &byte, 1, 0) != 1) return false;
        seen.push_back(byte);
        if (seen.size() > 64 * 1024) return false;
    }
    return true;
}

// Waits until the client goes or the server stops.
void hold(int fd, const std::atomic<bool>& stopping) {
    char scratch[256];
    while (!stopping.load()) {
        if (!ClientThreads::readable(fd)) continue;
        if (::recv(fd, scratch, sizeof scratch, 0) <= 0) return;
    }
}

// Sleeps about `d`, shorter when the server stops.
void pause(std::chrono::milliseconds d, const std::atomic<bool>& stopping) {
    for (auto left = d; left.count() > 0 && !stopping.load(); left -= std::chrono::milliseconds(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace hostile

std::unique_ptr<HostileHttp> HostileHttp::on_unix_socket(std::filesystem::path socket_path,
                                                         HostileAnswer answer) {
    std::unique_ptr<HostileHttp> server(new HostileHttp(answer));
    std::error_code ignored;
    std::filesystem::remove(socket_path, ignored);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    server->socket_path_ = std::move(socket_path);
    server->threads_.start(listener, [s = server.get()](int fd) {
        s->serve(fd);
        ++s->ended_;
    });
    return server;
}

std::unique_ptr<HostileHttp> HostileHttp::on_loopback(HostileAnswer answer) {
    std::unique_ptr<HostileHttp> server(new HostileHttp(answer));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    server->port_ = ntohs(address.sin_port);
    server->threads_.start(listener, [s = server.get()](int fd) {
        s->serve(fd);
        ++s->ended_;
    });
    return server;
}

HostileHttp::~HostileHttp() {
    threads_.stop();
    if (!socket_path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(socket_path_, ignored);
    }
}

void HostileHttp::serve(int fd) {
    const std::atomic<bool>& stopping = threads_.stopping();
    if (!hostile::read_head(fd, stopping)) return;
    ++requests_;
    switch (answer_) {
        case HostileAnswer::garbage:
            if (!hostile::write_all(fd, std::string_view("\x00\xff\x16\x03 not an answer\r\n\r\n", 22)))
                return;
            break;
        case HostileAnswer::huge_length:
            if (!hostile::write_all(fd,
                                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    "2147483648\r\n\r\n["))
                return;
            break;
        case HostileAnswer::endless_line: {
            if (!hostile::write_all(fd, "HTTP/1.1 200 OK\r\nX-Endless: ")) return;
            const std::string run(16 * 1024, 'a');
            while (!stopping.load())
                if (!hostile::write_all(fd, run)) return;
            return;
        }
        case HostileAnswer::endless_body: {
            if (!hostile::write_all(fd,
                                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                                    "chunked\r\n\r\n"))
                return;
            std::string rows = "[";
            while (rows.size() < 16 * 1024) rows += R"({"Id":"0123456789abcdef","Names":["/row"]},)";
            char size[32];
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", rows.size());
            const std::string chunk = std::string(size, static_cast<std::size_t>(n)) + rows + "\r\n";
            while (!stopping.load())
                if (!hostile::write_all(fd, chunk)) return;
            return;
        }
        case HostileAnswer::drip: {
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]";
            for (char c : answer) {
                hostile::pause(std::chrono::seconds(1), stopping);
                if (stopping.load() || !hostile::write_all(fd, std::string_view(&c, 1))) return;
            }
            break;
        }
        case HostileAnswer::deep_json: {
            constexpr std::size_t kDepth = 200000;
            const std::string body = std::string(kDepth, '[') + std::string(kDepth, ']');
            if (!hostile::write_all(fd,
                                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body))
                return;
            break;
        }
        case HostileAnswer::silent:
            break;
    }
    hostile::hold(fd, stopping);
}

}  // namespace quorv::testpeers
