// The cache refresh of synced vaults: one task, started once at setup, that rereads every unlocked
// vault with an open cache from its cloud database on a fixed schedule (and at once when the store
// asks for it), replaces the cache where anything changed and then announces each changed vault.
// It holds the vault lock only to list the vaults of a cycle and to store one new snapshot, never
// while it reads from the cloud. Also `sync_vault`, the manual sync check.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "runtime/notify.hpp"
#include "vault/db.hpp"
#include "vault/manager.hpp"
#include "vault/snapshot.hpp"

namespace quorv::vault {

inline constexpr std::chrono::seconds kRefreshInterval{60};
inline constexpr std::chrono::seconds kRefreshReadLimit{20};

// One vault of a cycle, taken under the lock and used after it is released.
struct RefreshEntry {
    std::string vault_id;
    std::shared_ptr<DbConnection> connection;
    std::string user_uuid;
};

// The open vaults that hold their master key and an open cache, each with a connection. None
// without a current user; a vault whose connection cannot be taken is left out silently.
boost::asio::awaitable<std::vector<RefreshEntry>> list_refreshable_vaults(VaultManager& manager);

// Reads the vault's header, the user's member row (not for the owner) and every record into a
// snapshot. "Vault not found: vault header" without a header; "Database error: {}" otherwise.
boost::asio::awaitable<Result<Snapshot>> read_vault_snapshot(std::shared_ptr<DbConnection> connection,
                                                             std::string user_uuid);

// Stores the snapshot in the vault's cache (memory and file) when it differs from the cached one;
// true when it was created or changed. False, silently, when the vault or its cache is gone.
boost::asio::awaitable<bool> rebuild_vault_cache(VaultManager& manager, std::string vault_id,
                                                 Snapshot snapshot);

// Succeeds when the vault is open; "Vault not found: {}" otherwise. Nothing else.
Status sync_vault(const VaultManager& manager, std::string_view vault_id);

// The task's time source: the current time and a wait until a point of it. Injectable so that the
// schedule and the read limit are tested without waiting.
class RefreshTimer {
  public:
    virtual ~RefreshTimer() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Completes at `when` (at once when it has passed). Cancellable.
    virtual boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point when) = 0;
};

// The machine's steady clock and timers.
std::shared_ptr<RefreshTimer> system_refresh_timer();

// The vault manager under the vault lock; the lock is held until `hold` is released.
struct LockedManager {
    std::shared_ptr<void> hold;
    VaultManager* manager = nullptr;
};

struct RefreshOptions {
    // Takes the vault lock.
    std::function<boost::asio::awaitable<LockedManager>()> lock;
    // Sends "vault-synced" with the vault id; a failure is ignored.
    std::function<void(const std::string& vault_id)> announce;
    // The store's refresh requests (at most one pending); none: the manager's own signal, taken
    // under the lock when the task starts.
    runtime::Notify* requests = nullptr;
    std::shared_ptr<RefreshTimer> timer;
    std::chrono::steady_clock::duration interval = kRefreshInterval;
    std::chrono::steady_clock::duration read_limit = kRefreshReadLimit;
    // Keeps whatever `lock` and `requests` refer to alive for the task's life.
    std::shared_ptr<void> keep_alive;
};

// One cycle: list, read each vault (bounded), rebuild changed caches, then announce them in order.
boost::asio::awaitable<void> run_refresh_cycle(const RefreshOptions& options);

// The task: the first cycle one interval after the start (or at the first request), then one per
// interval, catching up on missed ones at once, and one more after requests. Never returns.
boost::asio::awaitable<void> refresh_vault_cache(RefreshOptions options);

}  // namespace quorv::vault
