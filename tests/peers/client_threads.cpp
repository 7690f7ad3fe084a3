/*
 * Serves each accepted client on a worker thread of its own. One acceptor thread polls the
 * listener and records every client's socket and worker under a mutex; stopping joins the acceptor
 * first, then shuts the sockets down and joins the workers.
 */
#include "peers/client_threads.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorv::testpeers {

void ClientThreads::start(int listener, Serve serve) {
    listener_ = listener;
    serve_ = std::move(serve);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void ClientThreads::stop() {
    stopping_ = true;
    // Once the acceptor is joined, no client or worker can be added, so the lists can be walked
    // below.
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    // Closing waits for the joins, so no descriptor number is reused while a worker still holds
    // it.
    for (int fd : clients_) ::close(fd);
    clients_.clear();
    workers_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

bool ClientThreads::readable(int fd) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, 50) > 0;
}

void ClientThreads::accept_loop() {
    while (!stopping_) {
        if (!readable(listener_)) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        workers_.emplace_back([this, fd] { serve_(fd); });
    }
}

}  // namespace quorv::testpeers
