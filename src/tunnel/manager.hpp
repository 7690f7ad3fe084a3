// The tunnels the user made from the front end: their records, kept in memory for the life of the
// process, and the running ones with their stop signal. Starting lives in start.hpp (it needs the
// SSH client); this part is light so that the application state can hold it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "runtime/async_mutex.hpp"
#include "runtime/channel.hpp"
#include "runtime/rwlock.hpp"
#include "tunnel/record.hpp"

namespace quorv::tunnel {

inline constexpr std::string_view kLogTarget = "quorv_lib::tunnel::manager";

// A channel of unit messages with room for one: a message on it, or its closing, stops a task.
using Signal = runtime::Channel<std::monostate>;

// The running entry of one tunnel. Dropping it closes `shutdown`, which stops the tunnel's task
// just like a message would.
struct RunningTunnel {
    RunningTunnel(std::shared_ptr<Signal> shutdown_signal, std::shared_ptr<Signal> task_end)
        : shutdown(std::move(shutdown_signal)), ended(std::move(task_end)) {}
    RunningTunnel(RunningTunnel&&) = default;
    RunningTunnel& operator=(RunningTunnel&&) = default;
    ~RunningTunnel();

    std::shared_ptr<Signal> shutdown;
    std::shared_ptr<Signal> ended;  // closed by the task when it ends
};

// The last failure of each tunnel, by id: the relays record theirs from any thread, and the list
// shows it on the tunnel's row.
class TunnelFailures {
  public:
    void record(const std::string& id, std::string text);
    std::optional<std::string> last(const std::string& id) const;
    void clear(const std::string& id);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> last_;
};

// The sentence of a tunnel stopped because its SSH connection has ended.
inline constexpr std::string_view kConnectionEndedText =
    "The SSH connection has ended; the tunnel was stopped";

class TunnelManager {
  public:
    std::shared_ptr<TunnelFailures> failures = std::make_shared<TunnelFailures>();
    // Every record made since start-up, by id.
    runtime::RwLock<std::map<std::string, TunnelConfig>> tunnels;
    // The running tunnels, by id. Held across a start's bind and a stop's wait.
    runtime::Mutex<std::map<std::string, RunningTunnel>> running;

    // Ends the tunnel's running entry when there is one: sends the stop message and waits for the
    // task for at most 2 seconds. Never fails.
    boost::asio::awaitable<void> stop_tunnel(std::string id);
};

}  // namespace quorv::tunnel
