// Master keys: bringing an open vault's master key into memory for its owner (under the KEK) or
// a member (under a key agreed with the inviting member), from the cache snapshot first for a
// synced vault, and unwrapping every open vault again after an unlock.
#include <fmt/format.h>

#include <algorithm>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/manager.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

namespace {
// Column 0 decides between owner and member, column 1 is the owner's wrapped copy;
// unwrap_master_dek reads both by position.
constexpr const char* kHeaderKeyQuery = "SELECT user_uuid, wrapped_master_dek FROM vault_header LIMIT 1";
constexpr const char* kMemberKeyQuery =
    "SELECT wrapped_master_dek, inviter_public_key FROM vault_members WHERE user_uuid = ?";

// Serves the cached header, the header row from the database and the ownership probe for a
// non-member. Text that does not parse becomes a serialization error, while a key that does not
// fit keeps the error of unwrap_key.
Result<crypto::Shielded> open_as_owner(const crypto::Shielded& kek, std::string_view wrapped_text) {
    auto wrapped = parse_wrapped_dek(wrapped_text);
    if (!wrapped) return errors::serialization(wrapped.message());
    return unwrap_key(kek, *wrapped);
}
}  // namespace

asio::awaitable<Status> VaultManager::unwrap_master_dek(std::string vault_id) {
    // A synced vault gets its cache loaded first, so that the key can come from the snapshot
    // without a request to the remote database.
    if (OpenVault* v = open_vault(vault_id); v && v->sync_url && !v->cache) {
        auto cache = co_await read_vault_cache(vault_id);
        // Looked up again because the pointer from before the wait may no longer be valid if the
        // vault was closed meanwhile.
        if (OpenVault* still = open_vault(vault_id)) still->cache = std::move(cache);
    }
    // Checked after the wait above, so keys wiped during it are noticed before they are
    // dereferenced.
    if (!kek_ || !identity_secret_) co_return errors::locked();
    if (!user_uuid_) co_return errors::identity_not_initialized();
    const std::string uuid = *user_uuid_;
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));

    // A vault that already holds its key skips this block and the next, which makes repeated calls
    // cheap.
    if (!vault->master_key && vault->cache) {
        if (auto snapshot = vault->cache->clone_snapshot()) {
            // The lambda folds the owner, member and not-listed cases into one Result. An error
            // from it does not end the call; it only sends the work on to the database, whose
            // member list may be newer than the cached one.
            Result<crypto::Shielded> key = [&]() -> Result<crypto::Shielded> {
                if (snapshot->header.user_uuid == uuid)
                    return open_as_owner(*kek_, snapshot->header.wrapped_master_dek);
                if (!snapshot->member) return errors::access_denied("not in the cached member list");
                return unwrap_member_dek(*identity_secret_, snapshot->member->wrapped_master_dek,
                                         snapshot->member->inviter_public_key);
            }();
            if (key) {
                vault->master_key = std::move(key).value();
            } else {
                QLOG_WARN(kTarget, "Vault {} did not unlock from its cache ({}); asking Turso", vault_id,
                          key.message());
                // This copy keeps the cache object alive on the blocking pool even if the vault
                // drops its own pointer during the wait.
                std::shared_ptr<VaultCache> cache = vault->cache;
                co_await runtime::run_blocking([&] { cache->forget(); });
            }
        }
    }

    // Reached without a key when there is no cache, no snapshot, or a snapshot that did not
    // unlock.
    if (!vault->master_key) {
        QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(*vault, access_, kHeaderKeyQuery));
        if (rows.empty()) co_return errors::vault_not_found(vault_id);
        QUORV_CO_TRY(std::string owner, rows[0].text(0));
        QUORV_CO_TRY(std::string wrapped, rows[0].text(1));
        if (owner == uuid) {
            QLOG_INFO(kTarget, "Unlocking vault {} as owner", vault_id);
            // The key is assigned only when unwrapping succeeds, so a failure leaves the vault
            // open and locked.
            QUORV_CO_TRY(vault->master_key, open_as_owner(*kek_, wrapped));
        } else {
            QLOG_INFO(kTarget, "Unlocking vault {} as member (uuid: {})", vault_id, uuid);
            QUORV_CO_TRY(DbRows member,
                         co_await vault_conn_read(*vault, access_, kMemberKeyQuery, params(uuid)));
            if (member.empty()) {
                // The owner's copy opening under this identity's key makes the vault this identity's
                // own: the identity file names a user id that is not its own, the file is damaged.
                if (open_as_owner(*kek_, wrapped))
                    co_return errors::damaged_identity(
                        (data_dir_ / kIdentityFileName).string(),
                        fmt::format(
                            "the user id it holds, {}, is not that of the owner of vault {}, whose key it "
                            "holds",
                            uuid, vault_id));
                QLOG_ERROR(kTarget, "User {} not found in vault_members for vault {}", uuid, vault_id);
                co_return errors::access_denied("You are not a member of this vault: " + vault_id);
            }
            QUORV_CO_TRY(std::string member_wrapped, member[0].text(0));
            QUORV_CO_TRY(std::string inviter, member[0].text(1));
            // A member's copy needs the identity's secret key together with the inviter's public
            // key; the KEK plays no part.
            QUORV_CO_TRY(vault->master_key, unwrap_member_dek(*identity_secret_, member_wrapped, inviter));
            QLOG_INFO(kTarget, "Successfully unlocked vault {} as member", vault_id);
        }
    }
    // Also signalled when the key was already present or when the cache was just forgotten, so the
    // refresh task gets a chance to fill it again.
    if (vault->cache) cache_refresh_signal_->notify_one();
    co_return ok_status();
}

// Works on a copied list of ids, so a vault opened or closed during a wait cannot disturb the
// loop. Sorting gives a stable order, which the unordered map does not. A vault that fails is
// logged and the rest still get their turn.
asio::awaitable<void> VaultManager::unlock_open_vaults() {
    if (!kek_) co_return;
    std::vector<std::string> ids = open_vault_ids();
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        if (Status unlocked = co_await unwrap_master_dek(id); !unlocked)
            QLOG_ERROR(kTarget, "Could not unlock vault {} again: {}", id, unlocked.message());
    }
}

}  // namespace quorv::vault
