// The records every forward of a connection shares: the forward as configured or typed, the
// connection's forwarding options and its shared forwarding state (granted remote forwards, the X11
// display record), the running local and dynamic forwards of a session, and the idle limit of a
// channel type. Log lines of forwarding carry the target quorv_lib::ssh::forwarding.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/notify.hpp"
#include "ssh/base/live.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/forwarding_options.hpp"

namespace quorv::x11 {
// The prepared local X display of a connection (the X11 part defines it).
struct X11Record;
}  // namespace quorv::x11

namespace quorv::ssh::forwarding {

inline constexpr std::string_view kLogTarget = "quorv_lib::ssh::forwarding";

// A forward as the configuration or the escape command line gives it. Its listen end is a port
// (no bind address), a bind address and port, or a socket path; its target a host and port, a
// socket path, or dynamic (SOCKS).
using ForwardSpec = sshconf::Forward;
using ForwardListen = sshconf::ForwardListen;
using ForwardTarget = sshconf::ForwardTarget;
using ForwardingOptions = sshconf::ForwardingSettings;

// How long a forwarded connection may carry nothing; none: no limit.
using IdleLimit = std::optional<std::chrono::nanoseconds>;

// "8080", "10.0.0.5:5432" (an IPv6 host without brackets), or the socket path.
std::string forward_endpoint_text(const ForwardListen& endpoint);
std::string forward_endpoint_text(const ForwardTarget& target);  // dynamic: "SOCKS"
// "8080 -> 10.0.0.5:5432", or "127.0.0.1:1080 (SOCKS)".
std::string describe_forward(const ForwardSpec& spec);

// A remote forward that the server granted.
struct RemoteForwardGrant {
    std::string listen_host;                 // the bind address sent (may be empty)
    std::optional<std::string> listen_path;  // a socket path forward (never granted by this build)
    ForwardTarget target;                    // DynamicTarget: served as SOCKS from this computer
    std::uint32_t listen_port = 0;           // the port the server listens on
};

// The forwarding record of one connection, shared by its server-channel handling, its sessions and
// the escape command line. Each field has its own lock, held only to copy or append.
class ForwardingState {
  public:
    explicit ForwardingState(ForwardingOptions options = {}) : options_(std::move(options)) {}

    ForwardingOptions options_snapshot() const;
    void set_options(ForwardingOptions options);

    std::vector<RemoteForwardGrant> grants_snapshot() const;
    void add_grant(RemoteForwardGrant grant);
    // Removes the first grant on `port`; the removed row, none when there was none.
    std::optional<RemoteForwardGrant> remove_grant(std::uint32_t port);
    // The first grant that covers a forwarded-tcpip channel for address:port.
    std::optional<RemoteForwardGrant> match_tcpip(std::string_view address, std::uint32_t port) const;

    std::shared_ptr<const x11::X11Record> x11_record_snapshot() const;
    void set_x11_record(std::shared_ptr<const x11::X11Record> record);
    // Sets the started flag; its previous value.
    bool mark_x11_started() { return x11_started_.exchange(true); }
    bool x11_started() const { return x11_started_.load(); }

  private:
    mutable std::mutex options_mutex_;
    ForwardingOptions options_;
    mutable std::mutex grants_mutex_;
    std::vector<RemoteForwardGrant> grants_;
    mutable std::mutex x11_mutex_;
    std::shared_ptr<const x11::X11Record> x11_record_;
    std::atomic<bool> x11_started_{false};
};

inline ForwardingOptions forwarding_options_snapshot(const ForwardingState& state) {
    return state.options_snapshot();
}

// The stop signal of one local or dynamic forward: dropping it stops every listener of the
// forward at once (connections already accepted go on). A listener closes on its own executor
// after the signal; one counted with `listener_opened` tells its close with `listener_closed`, so
// that whoever stops the forward can wait until nothing of it listens any more.
class ForwardStop {
  public:
    ForwardStop() = default;
    ~ForwardStop();
    ForwardStop(const ForwardStop&) = delete;
    ForwardStop& operator=(const ForwardStop&) = delete;
    // Runs `on_stop` when the signal goes (at once when it has gone already).
    void on_stop(std::function<void()> on_stop);
    void fire();
    void listener_opened();
    void listener_closed();
    // Fires the signal and completes once every counted listener has closed its socket.
    boost::asio::awaitable<void> stop_and_wait_closed();

  private:
    std::mutex mutex_;
    bool fired_ = false;
    std::size_t open_listeners_ = 0;
    std::vector<std::function<void()>> waiters_;
    runtime::Notify all_closed_;
};

struct ActiveForward {
    ForwardSpec spec;
    std::shared_ptr<ForwardStop> stop;  // the only owner
};

// The running forwards of one session: dropping it stops all its local and dynamic forwards.
struct ForwardRegistry {
    ForwardRegistry(std::shared_ptr<SharedConnection> h, std::shared_ptr<ForwardingState> s)
        : handle(std::move(h)), state(std::move(s)) {}
    std::shared_ptr<SharedConnection> handle;
    std::shared_ptr<ForwardingState> state;
    runtime::Mutex<std::vector<ActiveForward>> active_forwards;
};

// The idle limit of a channel type: the interval of the first ChannelTimeout entry whose type is
// "global" or whose pattern matches the name; none without a match.
IdleLimit channel_idle_timeout(const std::vector<sshconf::ChannelTimeout>& timeouts, std::string_view type);

}  // namespace quorv::ssh::forwarding
