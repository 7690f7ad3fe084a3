#include "ssh/forwarding/forward_records.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::forwarding {

std::string forward_endpoint_text(const ForwardListen& endpoint) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, sshconf::TcpListen>) {
                if (!e.bind_address) return std::to_string(e.port);
                return *e.bind_address + ":" + std::to_string(e.port);
            } else {
                return e.path;
            }
        },
        endpoint);
}

std::string forward_endpoint_text(const ForwardTarget& target) {
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, sshconf::TcpTarget>) {
                if (t.host.empty()) return std::to_string(t.port);
                return t.host + ":" + std::to_string(t.port);
            } else if constexpr (std::is_same_v<T, sshconf::SocketPath>) {
                return t.path;
            } else {
                return "SOCKS";
            }
        },
        target);
}

std::string describe_forward(const ForwardSpec& spec) {
    std::string listen = forward_endpoint_text(spec.listen);
    if (std::holds_alternative<sshconf::DynamicTarget>(spec.target)) return listen + " (SOCKS)";
    return listen + " -> " + forward_endpoint_text(spec.target);
}

ForwardingOptions ForwardingState::options_snapshot() const {
    std::lock_guard lock(options_mutex_);
    return options_;
}

void ForwardingState::set_options(ForwardingOptions options) {
    std::lock_guard lock(options_mutex_);
    options_ = std::move(options);
}

std::vector<RemoteForwardGrant> ForwardingState::grants_snapshot() const {
    std::lock_guard lock(grants_mutex_);
    return grants_;
}

void ForwardingState::add_grant(RemoteForwardGrant grant) {
    std::lock_guard lock(grants_mutex_);
    grants_.push_back(std::move(grant));
}

std::optional<RemoteForwardGrant> ForwardingState::remove_grant(std::uint32_t port) {
    std::lock_guard lock(grants_mutex_);
    for (auto it = grants_.begin(); it != grants_.end(); ++it) {
        if (it->listen_port != port || it->listen_path) continue;
        RemoteForwardGrant removed = std::move(*it);
        grants_.erase(it);
        return removed;
    }
    return std::nullopt;
}

std::optional<RemoteForwardGrant> ForwardingState::match_tcpip(std::string_view address,
                                                               std::uint32_t port) const {
    std::lock_guard lock(grants_mutex_);
    for (const auto& g : grants_) {
        if (g.listen_path || g.listen_port != port) continue;
        if (g.listen_host == address || g.listen_host == "localhost" || g.listen_host.empty()) return g;
    }
    return std::nullopt;
}

std::shared_ptr<const x11::X11Record> ForwardingState::x11_record_snapshot() const {
    std::lock_guard lock(x11_mutex_);
    return x11_record_;
}

void ForwardingState::set_x11_record(std::shared_ptr<const x11::X11Record> record) {
    std::lock_guard lock(x11_mutex_);
    x11_record_ = std::move(record);
}

ForwardStop::~ForwardStop() {
    fire();
}

void ForwardStop::on_stop(std::function<void()> on_stop) {
    {
        std::lock_guard lock(mutex_);
        if (!fired_) {
            waiters_.push_back(std::move(on_stop));
            return;
        }
    }
    on_stop();
}

void ForwardStop::fire() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (fired_) return;
        fired_ = true;
        waiters.swap(waiters_);
    }
    for (auto& w : waiters) w();
}

void ForwardStop::listener_opened() {
    std::lock_guard lock(mutex_);
    ++open_listeners_;
}

void ForwardStop::listener_closed() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (open_listeners_ > 0) last = --open_listeners_ == 0;
    }
    if (last) all_closed_.notify_one();
}

boost::asio::awaitable<void> ForwardStop::stop_and_wait_closed() {
    fire();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (open_listeners_ == 0) co_return;
        }
        co_await all_closed_.notified();
    }
}

IdleLimit channel_idle_timeout(const std::vector<sshconf::ChannelTimeout>& timeouts, std::string_view type) {
    for (const auto& entry : timeouts) {
        if (entry.type_pattern != "global" && !sshconf::match_wildcard(type, entry.type_pattern)) continue;
        const double seconds = entry.interval.count();
        if (!(seconds > 0)) return std::nullopt;
        return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
    }
    return std::nullopt;
}

}  // namespace quorv::ssh::forwarding
