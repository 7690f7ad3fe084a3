// The monitoring registry: at most one polling task per connection id, whatever its kind, and the
// table of the latest sample per id that the pollers fill. The application state keeps both in
// its monitoring slot: the collector behind an asynchronous mutex, held for every start and stop,
// and the table behind an asynchronous read-write lock. Lock order: the collector, then the table;
// pollers never take the collector.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitoring/pacing.hpp"
#include "monitoring/pollers.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::monitoring {

class PollerTask;

class MonitoringCollector {
  public:
    MonitoringCollector();
    // Cancels every poller.
    ~MonitoringCollector();
    MonitoringCollector(const MonitoringCollector&) = delete;
    MonitoringCollector& operator=(const MonitoringCollector&) = delete;

    // Stops the id's poller, then spawns the SSH poller on `executor` over `run`.
    void start(const boost::asio::any_io_executor& executor, std::string id, RemoteRun run,
               std::shared_ptr<StatsTable> stats, records::EventSink events);
    // Stops the id's poller, then spawns the WSL poller for `distro` over `run`.
    void start_wsl(const boost::asio::any_io_executor& executor, std::string id, std::string distro,
                   WslRun run, std::shared_ptr<StatsTable> stats, records::EventSink events);
    // Cancels the id's poller; nothing (and no log line) when there is none.
    void stop(std::string_view id);

    bool running(std::string_view id) const;
    // The ids with a poller, in no particular order.
    std::vector<std::string> ids() const;
    std::size_t count() const { return tasks_.size(); }

    // The waits of the pollers started from now on (tests: a manual clock, other periods).
    void set_pacing(std::shared_ptr<Pacing> pacing, PollPolicy policy = {});

  private:
    PollerEnv env_for(std::string id, std::shared_ptr<StatsTable> stats, records::EventSink events) const;

    std::unordered_map<std::string, std::shared_ptr<PollerTask>> tasks_;
    std::shared_ptr<Pacing> pacing_;
    PollPolicy policy_;
};

// The application state's slot (`state.slot<MonitoringSlot>()`).
struct MonitoringSlot {
    runtime::Mutex<MonitoringCollector> collector;
    std::shared_ptr<StatsTable> stats = std::make_shared<StatsTable>();
};

}  // namespace quorv::monitoring
