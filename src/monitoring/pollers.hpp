// The two polling tasks: one measures a host behind a live SSH connection with five commands a
// cycle, the other a local WSL distribution with one script run a cycle. Each stores its sample
// under its connection id, then announces it; neither ends by itself (the collector cancels it).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "monitoring/host_stats.hpp"
#include "monitoring/pacing.hpp"
#include "records/event.hpp"
#include "runtime/rwlock.hpp"
#include "ssh/base/live.hpp"

namespace quorv::monitoring {

inline constexpr std::string_view kCollectorTarget = "quorv_lib::monitoring::collector";

// The latest sample of every monitored connection id.
using StatsMap = std::map<std::string, HostStats, std::less<>>;
using StatsTable = runtime::RwLock<StatsMap>;

// Runs one command on the host and answers its standard output.
using RemoteRun = std::function<boost::asio::awaitable<Result<std::string>>(std::string command)>;
// Runs wsl.exe with the arguments within the limit and answers its standard output.
using WslRun = std::function<boost::asio::awaitable<Result<std::string>>(std::vector<std::string> args,
                                                                         std::chrono::milliseconds limit)>;

// What every poller is given.
struct PollerEnv {
    std::string id;
    std::shared_ptr<StatsTable> stats;
    records::EventSink events;
    std::shared_ptr<Pacing> pacing;
    PollPolicy policy;
    // Set when the poller is cancelled, before the canceller touches the table: a sample that was
    // on its way then is not stored.
    std::shared_ptr<const std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Each command on a session channel of its own on `handle`, which the function keeps alive.
RemoteRun exec_on(std::shared_ptr<ssh::SharedConnection> handle);
// wsl::run_wsl.
WslRun run_wsl_program();

// "-d" and the distribution when it is named, then "-e", "sh", "-c" and the full script.
std::vector<std::string> wsl_arguments(std::string_view distro);

// The SSH poller: CPU and network snapshots, the pause, both again, then the light script.
boost::asio::awaitable<void> collect_host_stats(PollerEnv env, RemoteRun run);
// The WSL poller: the full script once a cycle.
boost::asio::awaitable<void> collect_wsl_host_stats(PollerEnv env, std::string distro, WslRun run);

}  // namespace quorv::monitoring
