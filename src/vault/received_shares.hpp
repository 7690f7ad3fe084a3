// The receiving side of single shared records: the offers addressed to this user that the vaults
// it holds carry (a cloud vault it opened with the database's address and token, or one it joined),
// and taking one of them as a copy into a vault of its own. The record is opened only through the
// data key wrapped for this user's identity key, never through the source vault's master key, so a
// recipient needs no membership of the source vault.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vault/manager.hpp"

namespace quorv::vault {

// At most this many offers are listed from one vault.
inline constexpr std::size_t kMaxReceivedPerVault = 500;

struct ReceivedOffer {
    std::string vault_id;  // the open vault that holds the offer
    std::string share_id;
    std::string secret_id;
    std::string secret_name;  // "" when the record is no longer there
    std::string category;
    std::string sharer_uuid;  // "" when the offer carries no key
    std::int64_t created_at = 0;
    std::optional<std::int64_t> expires_at;
};

// The offers to this user (its user id and its identity's public key both match) in every open vault, oldest
// first per vault; offers whose end lies before `now` are left out. A vault that cannot be read is
// passed over (and logged). Nothing while the identity is locked.
boost::asio::awaitable<std::vector<ReceivedOffer>> list_received_offers(VaultManager& manager,
                                                                        std::int64_t now);

// Copies the record that offer `share_id` of the open vault `source_vault_id` holds into the
// unlocked vault `target_vault_id`, under its own id, name and category (accepting again replaces
// the copy). Refused with a sentence when the offer is not there (never made or withdrawn), is
// addressed to another user or key, has ended, carries no key, or its key or record does not open.
boost::asio::awaitable<Status> accept_offer(VaultManager& manager, const std::string& source_vault_id,
                                            const std::string& share_id, const std::string& target_vault_id,
                                            std::int64_t now);

}  // namespace quorv::vault
