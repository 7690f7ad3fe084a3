/*
 * Runs a test's script against connections on a Unix socket. The constructor makes a fresh folder,
 * binds and listens there, then starts an acceptor thread, which gives each connection its own
 * thread, ScriptConnection and index. Reads go through pending_, so bytes that arrive early wait
 * for the next read. The mutex guards the recorded heads and the lists of descriptors and threads,
 * and the destructor stops accepting before it wakes and joins the scripts.
 */
#include "script_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quorv::net::testing {

std::string ScriptConnection::read_head() {
    for (;;) {
        const auto end = pending_.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The 4 is the length of the blank line's "\r\n\r\n": with "A\r\n\r\nxyz" pending, the
            // head is the first 5 characters and "xyz" stays for read_exact() or the next head.
            std::string head = pending_.substr(0, end + 4);
            pending_.erase(0, end + 4);
            return head;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return "";
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ScriptConnection::read_exact(std::size_t n) {
    while (pending_.size() < n) {
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, out.size());
    return out;
}

bool ScriptConnection::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Only shuts the socket down. The descriptor stays open until the server's destructor closes it,
// so its number cannot be reused while fds_ still lists it.
void ScriptConnection::close() {
    ::shutdown(fd_, SHUT_RDWR);
}

ScriptServer::ScriptServer(Script script) : script_(std::move(script)) {
    // mkdtemp() replaces the X's in place, so it needs this writable string, which then holds the
    // real folder name.
    std::string templ = (std::filesystem::temp_directory_path() / "quorv-http1-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_path();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("could not listen on " + path);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptServer::~ScriptServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Once the acceptor has ended, no more entries can be added to threads_, so the loops below
    // see every script thread.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Wakes scripts blocked in recv(), without which the joins could wait forever.
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listen_fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void ScriptServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_) {
            ::close(fd);
            return;
        }
        const std::size_t index = accepted_++;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        threads_.emplace_back([this, fd, index] {
            ScriptConnection connection(fd);
            script_(connection, index);
        });
    }
}

std::vector<std::string> ScriptServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void ScriptServer::record(std::string head) {
    std::lock_guard lock(mutex_);
    heads_.push_back(std::move(head));
}

}  // namespace quorv::net::testing
