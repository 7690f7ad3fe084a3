// Members of a shared vault and offers of single items to another user: the rows kept in the
// vault's own database, the member-key wrapping, and the role rules that guard them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vault/manager.hpp"
#include "vault/share_secret.hpp"

namespace quorv::vault {

// What the invitee needs to join.
struct MemberInvite {
    std::string vault_id;
    std::string sync_url;
    std::string token;
};

struct MemberRow {
    std::string user_uuid;
    std::vector<std::uint8_t> public_key;
    std::string role;
    std::int64_t added_at = 0;
};

struct OfferRow {
    std::string id;
    std::string secret_id;
    std::string recipient_uuid;
    std::optional<std::int64_t> expires_at;
    std::int64_t created_at = 0;
};

// The caller's role in an open vault: "owner" for the user named in its header, else the role of
// the user's member row; none without either.
boost::asio::awaitable<Result<std::optional<std::string>>> caller_role(VaultManager& manager,
                                                                       OpenVault& vault);

// The item and offer write guard: a member whose role is "readonly" may only read. A vault that is
// not open is not refused here (the store's own step reports it).
boost::asio::awaitable<Status> refuse_read_only(VaultManager& manager, const std::string& vault_id);

// Records `invitee` as a member with `role` ("owner", "admin", "member" or "readonly"), the vault's
// master key wrapped for their X25519 `public_key`. Only the owner or an admin may invite.
// `inviter_public_key` is the identity's public key as text, `now` the time in seconds.
boost::asio::awaitable<Result<MemberInvite>> invite_member(VaultManager& manager, const std::string& vault_id,
                                                           const std::string& invitee,
                                                           std::vector<std::uint8_t> public_key,
                                                           const std::string& role,
                                                           const std::string& inviter_public_key,
                                                           std::int64_t now);
boost::asio::awaitable<Status> remove_member(VaultManager& manager, const std::string& vault_id,
                                             const std::string& user_uuid);
boost::asio::awaitable<Result<std::vector<MemberRow>>> list_members(VaultManager& manager,
                                                                    const std::string& vault_id);

// Offers one record to a recipient, expiring `expires_in_hours` after `now` when given, its data
// key wrapped for them (share_secret); refused to a member who may only read.
boost::asio::awaitable<Result<ItemOffer>> offer_item(VaultManager& manager, const std::string& vault_id,
                                                     const std::string& secret_id,
                                                     const std::string& recipient,
                                                     std::vector<std::uint8_t> public_key,
                                                     std::optional<std::uint64_t> expires_in_hours,
                                                     std::int64_t now);
boost::asio::awaitable<Result<std::vector<OfferRow>>> list_offers(VaultManager& manager,
                                                                  const std::string& vault_id);
boost::asio::awaitable<Status> revoke_offer(VaultManager& manager, const std::string& vault_id,
                                            const std::string& share_id);

}  // namespace quorv::vault
