#include "peers/stall_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorv::testpeers {

struct StallProxy::Pair {
    int client = -1;
    int server = -1;
    std::atomic<bool> stalled{false};
    std::atomic<bool> held{false};  // nothing carried until released
    // The server's bytes still carried before the pair goes silent; negative: no such bound.
    std::atomic<std::int64_t> server_budget{-1};
    ~Pair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool send_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= sent;
    }
    return true;
}

}  // namespace

StallProxy::StallProxy(std::uint16_t server_port) : server_port_(server_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the stalling proxy could not listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

StallProxy::~StallProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& t : threads_) t.join();
}

void StallProxy::stall() {
    std::lock_guard lock(mutex_);
    for (auto& pair : pairs_) pair->stalled = true;
}

void StallProxy::stall_after(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (auto& pair : pairs_) pair->server_budget = static_cast<std::int64_t>(bytes);
}

void StallProxy::hold_new() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void StallProxy::release_held() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    for (auto& pair : pairs_) pair->held = false;
}

void StallProxy::accept_loop() {
    for (;;) {
        pollfd ready{.fd = listener_, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 100) < 0 || stopping_) return;
        if (ready.revents == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_) return;
            continue;
        }
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        pair->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback(server_port_);
        if (::connect(pair->server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
        std::lock_guard lock(mutex_);
        pair->held = holding_;
        pairs_.push_back(pair);
        threads_.emplace_back([this, pair] { carry(pair); });
    }
}

void StallProxy::carry(std::shared_ptr<Pair> pair) {
    char buffer[16384];
    while (!stopping_) {
        if (pair->held) {
            ::usleep(10'000);
            continue;
        }
        if (pair->stalled) {
            // Silent: nothing is read, nothing closed, until the proxy goes.
            ::usleep(50'000);
            continue;
        }
        pollfd ready[2] = {{.fd = pair->client, .events = POLLIN, .revents = 0},
                           {.fd = pair->server, .events = POLLIN, .revents = 0}};
        if (::poll(ready, 2, 50) < 0) return;
        if (pair->stalled) continue;
        for (int i = 0; i < 2; ++i) {
            if (ready[i].revents == 0) continue;
            ssize_t got = ::recv(ready[i].fd, buffer, sizeof buffer, 0);
            const std::int64_t budget = pair->server_budget;
            if (i == 1 && got > 0 && budget >= 0) {
                // What is past the budget is dropped: the pair is silent from here on.
                if (got >= budget) {
                    got = static_cast<ssize_t>(budget);
                    pair->stalled = true;
                }
                pair->server_budget = budget - got;
                if (got == 0) break;
            }
            if (got <= 0 || !send_all(ready[1 - i].fd, buffer, got)) {
                ::shutdown(pair->client, SHUT_RDWR);
                ::shutdown(pair->server, SHUT_RDWR);
                return;
            }
        }
    }
}

}  // namespace quorv::testpeers
