// The share of one record with another user: a row of the vault's `shared_items` naming the
// record, the recipient and their public key, with an optional expiry. No key material is wrapped
// for the recipient yet (the row's `wrapped_dek` holds "{}"), so a recipient cannot open a share.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vault/manager.hpp"

namespace quorv::vault {

struct ItemOffer {
    std::string share_id;
    std::string secret_id;
    std::string recipient_uuid;
    std::optional<std::string> sync_url;
    std::optional<std::int64_t> expires_at;
};

// Records the share of `secret_id` (not read, not checked to exist) in the open vault `vault_id`,
// created at `now` (seconds) and expiring `expires_in_hours` later when given. Fails with "Vault not
// found: {}", the expiry refusal of share_expiry when the time does not fit, or the store's
// "Database error: {}" (a second share of the same record with the same recipient included).
// Callers hold the vault manager's lock.
boost::asio::awaitable<Result<ItemOffer>> share_secret(VaultManager& manager, std::string vault_id,
                                                       std::string secret_id, std::string recipient,
                                                       std::vector<std::uint8_t> public_key,
                                                       std::optional<std::uint64_t> expires_in_hours,
                                                       std::int64_t now);

}  // namespace quorv::vault
