#include "monitoring/collector.hpp"

#include <atomic>
#include <utility>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/spawn.hpp"

namespace quorv::monitoring {

namespace asio = boost::asio;

// A running poller: cancelling it wakes the race it runs in, which ends the poller at its
// current suspension point.
class PollerTask {
  public:
    void cancel() noexcept {
        flag_->store(true, std::memory_order_release);
        stop_.notify_one();
    }
    asio::awaitable<void> cancelled() { co_await stop_.notified(); }
    std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

  private:
    runtime::Notify stop_;
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

namespace {

asio::awaitable<void> run_until_cancelled(std::shared_ptr<PollerTask> task, asio::awaitable<void> poller,
                                          std::string id) {
    auto cancelled = task->cancelled();
    auto raced = runtime::first_of(std::move(poller), std::move(cancelled));
    try {
        (void)co_await std::move(raced);
    } catch (const std::exception& e) {
        QLOG_ERROR(kCollectorTarget, "Monitoring of {} ended on a fault: {}", id, e.what());
    }
}

}  // namespace

MonitoringCollector::MonitoringCollector() : pacing_(std::make_shared<TimerPacing>()) {}

MonitoringCollector::~MonitoringCollector() {
    for (auto& [id, task] : tasks_) task->cancel();
}

void MonitoringCollector::set_pacing(std::shared_ptr<Pacing> pacing, PollPolicy policy) {
    pacing_ = std::move(pacing);
    policy_ = policy;
}

PollerEnv MonitoringCollector::env_for(std::string id, std::shared_ptr<StatsTable> stats,
                                       records::EventSink events) const {
    return PollerEnv{std::move(id), std::move(stats), std::move(events), pacing_, policy_};
}

void MonitoringCollector::start(const asio::any_io_executor& executor, std::string id, RemoteRun run,
                                std::shared_ptr<StatsTable> stats, records::EventSink events) {
    stop(id);
    auto task = std::make_shared<PollerTask>();
    PollerEnv env = env_for(id, std::move(stats), std::move(events));
    env.cancelled = task->flag();
    auto poller = collect_host_stats(std::move(env), std::move(run));
    runtime::spawn_detached(executor, run_until_cancelled(task, std::move(poller), id));
    tasks_.insert_or_assign(id, std::move(task));
    QLOG_INFO(kCollectorTarget, "Started monitoring for {}", id);
}

void MonitoringCollector::start_wsl(const asio::any_io_executor& executor, std::string id, std::string distro,
                                    WslRun run, std::shared_ptr<StatsTable> stats,
                                    records::EventSink events) {
    stop(id);
    auto task = std::make_shared<PollerTask>();
    const std::string named = distro;
    PollerEnv env = env_for(id, std::move(stats), std::move(events));
    env.cancelled = task->flag();
    auto poller = collect_wsl_host_stats(std::move(env), std::move(distro), std::move(run));
    runtime::spawn_detached(executor, run_until_cancelled(task, std::move(poller), id));
    tasks_.insert_or_assign(id, std::move(task));
    QLOG_INFO(kCollectorTarget, "Started WSL monitoring for {} ({})", id, named);
}

void MonitoringCollector::stop(std::string_view id) {
    auto found = tasks_.find(std::string(id));
    if (found == tasks_.end()) return;
    std::shared_ptr<PollerTask> task = std::move(found->second);
    tasks_.erase(found);
    task->cancel();
    QLOG_INFO(kCollectorTarget, "Stopped monitoring for {}", id);
}

bool MonitoringCollector::running(std::string_view id) const {
    return tasks_.contains(std::string(id));
}

std::vector<std::string> MonitoringCollector::ids() const {
    std::vector<std::string> out;
    out.reserve(tasks_.size());
    for (const auto& [id, task] : tasks_) out.push_back(id);
    return out;
}

}  // namespace quorv::monitoring
