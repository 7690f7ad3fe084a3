#include "tunnel/manager.hpp"

#include <chrono>
#include <optional>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;

void TunnelFailures::record(const std::string& id, std::string text) {
    std::lock_guard lock(mutex_);
    last_[id] = std::move(text);
}

std::optional<std::string> TunnelFailures::last(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = last_.find(id);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

void TunnelFailures::clear(const std::string& id) {
    std::lock_guard lock(mutex_);
    last_.erase(id);
}

RunningTunnel::~RunningTunnel() {
    if (shutdown) shutdown->close();
}

namespace {

asio::awaitable<void> wait_ended(std::shared_ptr<Signal> ended) {
    for (;;) {
        std::optional<std::monostate> message = co_await ended->receive();
        if (!message) co_return;
    }
}

}  // namespace

asio::awaitable<void> TunnelManager::stop_tunnel(std::string id) {
    auto entries = co_await running.lock();
    auto it = entries->find(id);
    if (it == entries->end()) {
        QLOG_WARN(kLogTarget, "Tunnel {}: not running, marking inactive", id);
        co_return;
    }
    RunningTunnel entry = std::move(it->second);
    entries->erase(it);
    QLOG_INFO(kLogTarget, "Tunnel {}: stopping", id);
    (void)co_await entry.shutdown->send(std::monostate{});
    auto waiting = wait_ended(entry.ended);
    (void)co_await runtime::with_deadline(std::chrono::seconds(2), std::move(waiting));
}

}  // namespace quorv::tunnel
