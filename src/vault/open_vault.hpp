// One open vault: its database handle, header row, optional master key (shielded), sync address,
// cache, and the connection slot through which every statement reaches the database.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "crypto/shield.hpp"
#include "vault/cache.hpp"
#include "vault/db.hpp"
#include "vault/vault_records.hpp"

namespace quorv::vault {

struct VaultHeader {
    std::string id;
    std::string name;
    std::string user_uuid;
    VaultType vault_type;
    Blob salt;
    std::int64_t created_at = 0;
};

// The vault's live connection. Each method holds the slot's mutex for its own short work only.
class ConnectionSlot {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    ConnectionSlot(std::shared_ptr<DbConnection> connection, TimePoint now)
        : last_used_(now), connected_at_(now), connection_(std::move(connection)) {}

    // The current connection, with `last_used` set to `now`, while it is not stale, at most
    // `age_limit` old and, when `idle_limit` is given (remote vaults), handed out at most that long
    // ago; otherwise none. Exactly at a limit still counts as fresh.
    std::shared_ptr<DbConnection> reuse(TimePoint now, std::chrono::steady_clock::duration age_limit,
                                        std::optional<std::chrono::steady_clock::duration> idle_limit);
    // A new connection takes the place of the old one (whose users keep their references).
    void replace(std::shared_ptr<DbConnection> connection, TimePoint now);
    // The next hand-out opens a new connection.
    void invalidate();

  private:
    std::mutex mutex_;
    TimePoint last_used_;
    TimePoint connected_at_;
    std::shared_ptr<DbConnection> connection_;
    bool stale_ = false;
};

struct OpenVault {
    OpenVault(std::shared_ptr<DbDatabase> db, VaultHeader h, std::shared_ptr<DbConnection> connection,
              ConnectionSlot::TimePoint now)
        : database(std::move(db)), header(std::move(h)), slot(std::move(connection), now) {}

    std::shared_ptr<DbDatabase> database;
    VaultHeader header;
    std::optional<crypto::Shielded> master_key;
    std::optional<std::string> sync_url;
    std::optional<std::string> sync_token;
    std::shared_ptr<VaultCache> cache;
    ConnectionSlot slot;

    // Remote rules (time limit, idle window) apply while a sync address is kept.
    bool remote() const noexcept { return sync_url.has_value(); }
};

}  // namespace quorv::vault
