// Connection sharing inside the process (ControlMaster): a table from ControlPath to the master
// connection registered there. The ControlPath is only a key; no socket or file is made there.
// A new connection looks for a live master of the same destination first; a connection that did
// connect may register itself as the master. ControlPersist keeps an idle master open for a time,
// enforced by a sweeper task that the first registration starts.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "ssh/base/live.hpp"
#include "ssh/control/control_settings.hpp"
#include "ssh/control/ticker.hpp"

namespace quorv::ssh::control {

// What a lookup gives: new strong references to the master and the jump hosts it runs through,
// and whether the user must confirm the sharing (the master was registered with ask or autoask).
struct SharedMaster {
    std::shared_ptr<SharedConnection> connection;
    std::vector<std::shared_ptr<SharedConnection>> jump_hosts;
    bool confirm = false;
};

class ControlMasterRegistry {
  public:
    // Starts the sweeper task for this registry on the executor; called at most once, by the first
    // registration of a master.
    using SweeperStart = std::function<void(ControlMasterRegistry&, const boost::asio::any_io_executor&)>;

    explicit ControlMasterRegistry(SweeperStart start_sweeper);
    ControlMasterRegistry(const ControlMasterRegistry&) = delete;
    ControlMasterRegistry& operator=(const ControlMasterRegistry&) = delete;

    // The live master at `control_path` when it was registered for `key`. Another key: warns and
    // gives none (the entry stays). A master (or one of its jump hosts) that has ended: removes the
    // entry and gives none. Otherwise forgets the master's idle-since time.
    std::optional<SharedMaster> find(std::string_view control_path, std::string_view key);

    // Registers `connection` as the master of the settings' ControlPath for `key`, unless the mode
    // is no, there is no ControlPath, or a live master holds the place already. The first
    // registration starts the sweeper on `executor`. Never fails.
    void add(const boost::asio::any_io_executor& executor, const ControlSettings& settings,
             std::shared_ptr<SharedConnection> connection,
             std::vector<std::shared_ptr<SharedConnection>> jump_hosts, std::string key);

    // One pass of the ControlPersist sweep at monotonic time `now`.
    void sweep(std::chrono::steady_clock::time_point now);

    std::size_t size() const;
    bool contains(std::string_view control_path) const;
    bool sweeper_started() const { return sweeper_started_.load(); }

  private:
    struct Entry {
        std::string key;
        std::vector<std::weak_ptr<SharedConnection>> jump_hosts;
        ControlPersist persist;
        std::optional<std::chrono::steady_clock::time_point> idle_since;
        std::weak_ptr<SharedConnection> master;
        std::shared_ptr<SharedConnection> keeper;  // only with ControlPersist: keeps the master open
        bool confirm = false;
    };

    SweeperStart start_sweeper_;
    std::atomic<bool> sweeper_started_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The ControlPersist sweeper: waits for each tick of `ticker` (production: every 5 seconds, the
// first at once) and sweeps `registry` at the clock's monotonic time. Never returns.
boost::asio::awaitable<void> run_master_sweeper(ControlMasterRegistry& registry, Ticker& ticker,
                                                const runtime::Clock& clock);

inline constexpr std::chrono::seconds kSweepPeriod{5};

// The registry of this process; its sweeper runs on a steady 5-second timer.
ControlMasterRegistry& process_control_masters();

// The operations on the process's registry.
std::optional<SharedMaster> find_control_master(std::string_view control_path, std::string_view key);
void register_control_master(const boost::asio::any_io_executor& executor, const ControlSettings& settings,
                             std::shared_ptr<SharedConnection> connection,
                             std::vector<std::shared_ptr<SharedConnection>> jump_hosts, std::string key);
void sweep_idle_masters(std::chrono::steady_clock::time_point now);

}  // namespace quorv::ssh::control
