// The cache refresh task of synced vaults and the operations it runs: listing under the lock,
// reading without it (bounded), storing a changed snapshot under it, announcing afterwards.
#include "vault/refresh.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "vault/cache.hpp"
#include "vault/connection.hpp"
#include "vault/errors.hpp"
#include "vault/internals.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

namespace {

// `header_of` reads these columns by position, so the order here and there must stay the same.
constexpr const char* kHeaderWithKeyQuery =
    "SELECT id, name, salt, user_uuid, created_at, vault_type, wrapped_master_dek FROM vault_header LIMIT 1";
constexpr const char* kMemberQuery =
    "SELECT wrapped_master_dek, inviter_public_key FROM vault_members WHERE user_uuid = ?";
// The fixed order matters for more than tidiness: snapshots are compared as a whole, and the same
// records in another order could look like a change.
constexpr const char* kSecretsQuery =
    "SELECT id, name, category, nonce, ciphertext, wrapped_dek, created_at, updated_at              "
    "FROM secrets ORDER BY id";

// The first column that does not read as its type ends the conversion with that error, so a
// half-filled header is never returned.
Result<CachedHeader> header_of(const DbRow& row) {
    CachedHeader h;
    QUORV_TRY(h.id, row.text(0));
    QUORV_TRY(h.name, row.text(1));
    QUORV_TRY(h.salt, row.blob(2));
    QUORV_TRY(h.user_uuid, row.text(3));
    QUORV_TRY(h.created_at, row.int64(4));
    QUORV_TRY(h.vault_type_json, row.text(5));
    QUORV_TRY(h.wrapped_master_dek, row.text(6));
    return h;
}

Result<CachedSecret> secret_of(const DbRow& row) {
    CachedSecret s;
    QUORV_TRY(s.id, row.text(0));
    QUORV_TRY(s.name, row.text(1));
    QUORV_TRY(s.category, row.text(2));
    QUORV_TRY(s.nonce, row.blob(3));
    QUORV_TRY(s.ciphertext, row.blob(4));
    QUORV_TRY(s.wrapped_dek, row.text(5));
    QUORV_TRY(s.created_at, row.int64(6));
    QUORV_TRY(s.updated_at, row.int64(7));
    return s;
}

// Uses the steady clock, so setting the machine's wall clock neither delays nor hurries the
// schedule.
class SystemRefreshTimer final : public RefreshTimer {
  public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point when) override {
        asio::steady_timer timer(co_await asio::this_coro::executor, when);
        co_await timer.async_wait(asio::use_awaitable);
    }
};

// Records that `op` finished (it is then not lost when it loses a race it finished in).
asio::awaitable<void> mark_done(asio::awaitable<void> op, bool& done) {
    co_await std::move(op);
    // Reached only when `op` ran to its end; if it was cancelled or threw, the flag stays false.
    // `done` belongs to the caller and must outlive this coroutine.
    done = true;
}

// The read under the time limit, counted from its start on the task's own timer.
asio::awaitable<std::optional<Result<Snapshot>>> bounded_read(const RefreshOptions& options,
                                                              const RefreshEntry& entry) {
    const auto deadline = options.timer->now() + options.read_limit;
    // Three outcomes reach the caller: empty when the timer won, an error when the read failed in
    // time, and a snapshot otherwise. With the default limit a read begun at second 100 is given
    // up at second 120.
    std::optional<Result<Snapshot>> out;
    co_await runtime::detail::race(
        runtime::detail::store_into(read_vault_snapshot(entry.connection, entry.user_uuid), out),
        options.timer->wait_until(deadline));
    co_return out;
}

}  // namespace

asio::awaitable<std::vector<RefreshEntry>> list_refreshable_vaults(VaultManager& manager) {
    std::vector<RefreshEntry> entries;
    if (!manager.user_uuid()) co_return entries;
    // Copied before the first suspension, so all entries of a cycle carry the same user id.
    const std::string user = *manager.user_uuid();
    for (const std::string& id : manager.open_vault_ids()) {
        OpenVault* vault = VaultInternals::open_vault(manager, id);
        if (!vault || !vault->master_key || !vault->cache) continue;
        Result<std::shared_ptr<DbConnection>> connection =
            co_await get_vault_connection(*vault, VaultInternals::access(manager));
        if (!connection) continue;
        // The entry shares ownership of the connection, so it can still be read from after the
        // lock is released, even if the vault is closed meanwhile.
        entries.push_back(RefreshEntry{id, std::move(connection).value(), user});
    }
    co_return entries;
}

asio::awaitable<Result<Snapshot>> read_vault_snapshot(std::shared_ptr<DbConnection> connection,
                                                      std::string user_uuid) {
    Snapshot snapshot;
    // Any query or row that fails from here on fails the whole read, so an incomplete snapshot
    // never replaces a good cache.
    QUORV_CO_TRY(DbRows headers, co_await connection->query(kHeaderWithKeyQuery, DbParams()));
    if (headers.empty()) co_return errors::vault_not_found("vault header");
    QUORV_CO_TRY(snapshot.header, header_of(headers[0]));
    // The owner's wrapped key is already in the header row; only another user needs the one from
    // the member table.
    if (snapshot.header.user_uuid != user_uuid) {
        QUORV_CO_TRY(DbRows members, co_await connection->query(kMemberQuery, params(user_uuid)));
        if (!members.empty()) {
            const DbRow& row = members[0];
            // A member row whose inviter key is NULL is treated as no member at all, where reading
            // it as text could fail the whole snapshot. The size test comes first so that index 1
            // exists.
            const bool no_inviter =
                row.values().size() > 1 && std::holds_alternative<std::monostate>(row.values()[1]);
            if (!no_inviter) {
                CachedMember member;
                QUORV_CO_TRY(member.inviter_public_key, row.text(1));
                QUORV_CO_TRY(member.wrapped_master_dek, row.text(0));
                snapshot.member = std::move(member);
            }
        }
    }
    QUORV_CO_TRY(DbRows secrets, co_await connection->query(kSecretsQuery, DbParams()));
    snapshot.secrets.reserve(secrets.size());
    for (const DbRow& row : secrets) {
        QUORV_CO_TRY(CachedSecret secret, secret_of(row));
        snapshot.secrets.push_back(std::move(secret));
    }
    co_return snapshot;
}

asio::awaitable<bool> rebuild_vault_cache(VaultManager& manager, std::string vault_id, Snapshot snapshot) {
    // Looked up by id again because the lock was free during the cloud read and the vault may have
    // been closed since.
    OpenVault* vault = VaultInternals::open_vault(manager, vault_id);
    if (!vault || !vault->cache) co_return false;
    // An own reference, so the cache outlives the file write below even if the vault lets go of
    // it.
    const std::shared_ptr<VaultCache> cache = vault->cache;
    // The store's other writer of the cache also holds the vault lock, which the caller holds: the
    // cached snapshot cannot change between this copy and the replacement.
    const std::optional<Snapshot> current = cache->clone_snapshot();
    if (!current) {
        QLOG_INFO(kTarget, "Vault cache created").field("vault", snapshot.header.id);
    } else if (*current == snapshot) {
        // Nothing changed: the file is not rewritten and the vault is not announced.
        co_return false;
    } else {
        QLOG_INFO(kTarget, "Vault cache updated from Turso")
            .field("vault", snapshot.header.id)
            .field("header", !(current->header == snapshot.header))
            .field("member", !(current->member == snapshot.member))
            .field("secrets", !(current->secrets == snapshot.secrets));
    }
    // The lambda borrows `cache` and `snapshot` from this coroutine, which stays suspended until
    // the write is done. The write must come before the move into the cache below, which empties
    // `snapshot`.
    Status written = co_await runtime::run_blocking(
        [&] { return write_cache_file(cache->path(), cache->key(), snapshot); });
    // A failed write is only logged; the copy in memory is still replaced and the vault still
    // counts as changed.
    if (!written) QLOG_WARN(kTarget, "Could not save the vault cache: {}", written.message());
    cache->replace_snapshot(std::move(snapshot));
    co_return true;
}

// Reads nothing from the cloud and starts no refresh; it only tells whether the vault is open.
Status sync_vault(const VaultManager& manager, std::string_view vault_id) {
    if (!manager.is_open(vault_id)) return errors::vault_not_found(vault_id);
    return ok_status();
}

std::shared_ptr<RefreshTimer> system_refresh_timer() {
    return std::make_shared<SystemRefreshTimer>();
}

asio::awaitable<void> run_refresh_cycle(const RefreshOptions& options) {
    std::vector<RefreshEntry> entries;
    {
        // The inner block ends the lock's life before any cloud read begins; widening it would
        // block other users of the vaults for as long as the slowest database takes.
        LockedManager locked = co_await options.lock();
        entries = co_await list_refreshable_vaults(*locked.manager);
    }
    std::vector<std::string> changed;
    for (RefreshEntry& entry : entries) {
        // Vaults are read one after another, each with its own limit, so three that hang take
        // about 60 seconds with the default of 20.
        std::optional<Result<Snapshot>> read = co_await bounded_read(options, entry);
        if (!read) {
            QLOG_WARN(kTarget, "Refreshing the vault cache timed out").field("vault", entry.vault_id);
        } else if (!*read) {
            QLOG_WARN(kTarget, "Could not refresh the vault cache: {}", read->message())
                .field("vault", entry.vault_id);
        } else {
            // Taken afresh for each snapshot and held through the comparison and the file write,
            // as `rebuild_vault_cache` requires; it is released before the next vault is read.
            LockedManager locked = co_await options.lock();
            if (co_await rebuild_vault_cache(*locked.manager, entry.vault_id, std::move(*read).value()))
                changed.push_back(entry.vault_id);
        }
        // Lets go of the connection as soon as its vault is finished, not at the end of the cycle.
        entry.connection.reset();
    }
    // Runs after the last lock is released, so a listener that takes the vault lock itself does
    // not wait on this cycle.
    for (const std::string& id : changed) options.announce(id);
}

asio::awaitable<void> refresh_vault_cache(RefreshOptions options) {
    if (!options.requests) {
        LockedManager locked = co_await options.lock();
        // The pointer is used long after this lock is released, so the manager has to outlive the
        // task; `keep_alive` in the options serves that.
        options.requests = &locked.manager->cache_refresh_signal();
    }
    // The schedule is anchored at the start; the first tick (due at once) starts no cycle.
    auto next_tick = options.timer->now() + options.interval;
    for (;;) {
        bool ticked = false;
        bool requested = false;
        // The race does not tell which side ended it, so each side sets its own flag. A round
        // woken by a request alone leaves `next_tick` where it was.
        co_await runtime::detail::race(mark_done(options.timer->wait_until(next_tick), ticked),
                                       mark_done(options.requests->notified(), requested));
        // A tick that fell due is counted once; missed ticks come due at once, one per period.
        if (ticked) next_tick += options.interval;
        // Both finished together: the request is kept for the next round, so neither is lost.
        if (ticked && requested) options.requests->notify_one();
        co_await run_refresh_cycle(options);
    }
}

}  // namespace quorv::vault
