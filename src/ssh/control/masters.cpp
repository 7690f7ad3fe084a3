/*
 * Lets later sessions reuse an SSH connection that is already open in this process, through a
 * table guarded by one mutex. A connection enters through add, and find hands it out as strong
 * references; the table itself owns it only when ControlPersist calls for that. The sweep judges
 * idleness by counting references, so a caller keeps a master busy simply by holding what find
 * returned. Entries are taken out under the mutex but destroyed after its release.
 */
#include "ssh/control/masters.hpp"

#include <utility>

#include "logging/log.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ssh::control {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "quorv_lib::ssh::control";

// Whether a connection is known to have ended. A connection busy under its own lock at this
// moment is not examined (the registry's lock is never held across a wait).
bool has_ended(SharedConnection& shared) {
    auto guard = shared.lock.try_lock();
    if (!guard) return false;
    return !shared.connection || shared.connection->is_closed();
}

}  // namespace

ControlMasterRegistry::ControlMasterRegistry(SweeperStart start_sweeper)
    : start_sweeper_(std::move(start_sweeper)) {}

std::optional<SharedMaster> ControlMasterRegistry::find(std::string_view control_path, std::string_view key) {
    // Declared before the lock so that whatever is dropped here is released after it.
    std::optional<Entry> removed;
    // These outlive the lock as well: if the lookup fails part way, a reference taken here may be
    // the last one, and dropping it could close the connection.
    std::shared_ptr<SharedConnection> master;
    std::vector<std::shared_ptr<SharedConnection>> jump_hosts;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(control_path);
    if (it == entries_.end()) return std::nullopt;
    Entry& entry = it->second;
    if (entry.key != key) {
        QLOG_WARN(kTarget, "ControlPath {} belongs to a connection to {}, not {}; connecting on its own",
                  control_path, entry.key, key);
        return std::nullopt;
    }
    master = entry.master.lock();
    bool alive = master && !has_ended(*master);
    for (const auto& weak : entry.jump_hosts) {
        if (!alive) break;
        auto hop = weak.lock();
        alive = hop != nullptr;
        if (alive) jump_hosts.push_back(std::move(hop));
    }
    if (!alive) {
        removed.emplace(std::move(entry));
        entries_.erase(it);
        return std::nullopt;
    }
    // Restarts the idle time even if the caller lets go before the next sweep. With a persist time
    // of 60 s and idle since 100, a find at 150 that is released by the sweep at 155 moves the
    // closing from 160 to 215.
    entry.idle_since.reset();
    return SharedMaster{std::move(master), std::move(jump_hosts), entry.confirm};
}

void ControlMasterRegistry::add(const asio::any_io_executor& executor, const ControlSettings& settings,
                                std::shared_ptr<SharedConnection> connection,
                                std::vector<std::shared_ptr<SharedConnection>> jump_hosts, std::string key) {
    if (!settings.control_path || settings.mode == ControlMasterMode::no || !connection) return;
    const std::string& path = *settings.control_path;
    {
        std::optional<Entry> replaced;
        std::shared_ptr<SharedConnection> holder;
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end()) {
            holder = it->second.master.lock();
            if (holder && !has_ended(*holder)) {
                QLOG_INFO(kTarget, "ControlPath {} already has a master; this connection is not shared",
                          path);
                return;
            }
        }
        Entry entry;
        entry.key = std::move(key);
        for (const auto& hop : jump_hosts) entry.jump_hosts.emplace_back(hop);
        entry.persist = settings.persist;
        entry.master = connection;
        // The entry's own strong reference. Without it the weak pointer expires when the last
        // session lets go, and the next sweep or find drops the entry.
        if (settings.persist.kind != ControlPersist::Kind::not_held) entry.keeper = connection;
        entry.confirm =
            settings.mode == ControlMasterMode::ask || settings.mode == ControlMasterMode::autoask;
        if (it != entries_.end()) {
            replaced.emplace(std::move(it->second));
            it->second = std::move(entry);
        } else {
            entries_.emplace(path, std::move(entry));
        }
    }
    // Runs after the mutex is released, so the starter may call into the registry. The flag is
    // tested last: a registration without an executor leaves it unset, and a later one can still
    // start the sweeper.
    if (start_sweeper_ && executor && !sweeper_started_.exchange(true)) start_sweeper_(*this, executor);
    QLOG_INFO(kTarget, "ControlMaster: sessions to ControlPath {} share this connection", path);
}

void ControlMasterRegistry::sweep(std::chrono::steady_clock::time_point now) {
    // Removed masters are dropped after the lock is released: dropping the last holder closes one.
    std::vector<Entry> removed;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        bool remove = false;
        if (!entry.keeper) {
            remove = entry.master.expired();
        } else if (has_ended(*entry.keeper)) {
            remove = true;
        } else if (entry.keeper.use_count() > 1) {
            // The keeper itself accounts for one reference, and find cannot hand out more while
            // the mutex is held.
            entry.idle_since.reset();  // a session shares it
        } else {
            // Idle time counts from the first sweep that sees the master unused, not from its
            // release. With a persist time of 10 s and sweeps at 100, 105, 110 and 115, a master
            // released at 101 gets 105 here and is removed at 115.
            if (!entry.idle_since) entry.idle_since = now;
            if (entry.persist.kind == ControlPersist::Kind::after &&
                now - *entry.idle_since >= entry.persist.time) {
                QLOG_INFO(kTarget, "ControlPersist: closing the idle master for {}", it->first);
                remove = true;
            }
        }
        if (remove) {
            removed.push_back(std::move(entry));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t ControlMasterRegistry::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Tells only that the place is taken: the key is not compared, and the master may have ended since
// the last sweep.
bool ControlMasterRegistry::contains(std::string_view control_path) const {
    std::lock_guard lock(mutex_);
    return entries_.find(control_path) != entries_.end();
}

asio::awaitable<void> run_master_sweeper(ControlMasterRegistry& registry, Ticker& ticker,
                                         const runtime::Clock& clock) {
    // Only an exception, such as that of a cancelled tick, ends the loop; registry, ticker and
    // clock are held by reference and must outlive it.
    for (;;) {
        co_await ticker.tick();
        registry.sweep(clock.steady_now());
    }
}

namespace {

asio::awaitable<void> run_process_sweeper(ControlMasterRegistry& registry) {
    IntervalTicker ticker(kSweepPeriod);
    co_await run_master_sweeper(registry, ticker, runtime::system_clock());
}

}  // namespace

ControlMasterRegistry& process_control_masters() {
    // Built once, on the first call, and kept until the process exits, so the detached sweeper's
    // reference outlasts the call that started it.
    static ControlMasterRegistry registry(
        [](ControlMasterRegistry& r, const asio::any_io_executor& executor) {
            runtime::spawn_detached(executor, run_process_sweeper(r));
        });
    return registry;
}

std::optional<SharedMaster> find_control_master(std::string_view control_path, std::string_view key) {
    return process_control_masters().find(control_path, key);
}

void register_control_master(const asio::any_io_executor& executor, const ControlSettings& settings,
                             std::shared_ptr<SharedConnection> connection,
                             std::vector<std::shared_ptr<SharedConnection>> jump_hosts, std::string key) {
    process_control_masters().add(executor, settings, std::move(connection), std::move(jump_hosts),
                                  std::move(key));
}

void sweep_idle_masters(std::chrono::steady_clock::time_point now) {
    process_control_masters().sweep(now);
}

}  // namespace quorv::ssh::control
