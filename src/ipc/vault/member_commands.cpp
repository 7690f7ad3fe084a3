// The vault commands that reach past one user: members of a vault (invite, accept, remove, list),
// offers of single items to another user, and the cloud database service's account settings.
// The rows and keys are the vault store's (vault/members.hpp); these bodies shape its answers for
// the front end.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "ipc/vault/commands.hpp"
#include "ipc/vault/support.hpp"
#include "logging/log.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/members.hpp"
#include "vault/received_shares.hpp"
#include "vault/sync_url.hpp"

namespace quorv::ipc::vault_cmd {

using namespace vault_support;

namespace {

// A recipient's X25519 public key as the front end sends it: standard base64 of 32 bytes.
Result<std::vector<std::uint8_t>> decode_public_key(std::string_view text) {
    auto decoded = crypto::base64_decode(text);
    if (!decoded) return make_error("Invalid public key: " + decoded.message());
    if (decoded->size() != vault::kKeySize)
        return make_error(fmt::format("Invalid public key length: expected 32, got {}", decoded->size()));
    return decoded;
}

}  // namespace

// ---- members ---------------------------------------------------------------------------------------

Task<VaultInvite> vault_invite_member(VaultState& vault, InviteArgs& args) {
    QUORV_CO_TRY(std::vector<std::uint8_t> public_key, decode_public_key(args.invitee_public_key));
    const auto& own_key = vault.identity.public_key();
    const std::string inviter_key = own_key ? crypto::base64_encode(*own_key) : std::string();
    QUORV_CO_TRY(
        vault::MemberInvite invite,
        co_await vault::invite_member(vault.manager, args.vault_id, args.invitee_uuid, std::move(public_key),
                                      args.role, inviter_key, vault.identity.now_seconds()));
    co_return VaultInvite{std::move(invite.vault_id), std::move(invite.sync_url), std::move(invite.token)};
}

Task<ListedVault> vault_accept_invite(VaultState& vault, AcceptInviteArgs& args) {
    auto& manager = vault.manager;
    const std::string& sync_url = args.sync_url;
    const std::string& token = args.token;
    const auto& refs = manager.user_vaults();
    auto joined = std::find_if(refs.begin(), refs.end(), [&](const vault::StoredVaultRef& ref) {
        return vault::same_sync_url(ref.sync_url, sync_url);
    });
    if (joined != refs.end()) {
        QLOG_INFO(kVaultTarget, "Invite is for vault {} ({}), which is already joined", joined->name,
                  joined->id);
        const std::string id = joined->id;
        if (joined->sync_token != token) {
            manager.set_user_vault_token(id, token);
            manager.close_vault(id);
            if (Status saved = co_await vault.identity.save_identity(); !saved)
                QLOG_WARN(kVaultTarget, "Failed to persist the new invite token: {}", saved.message());
        }
        if (!manager.is_open(id)) {
            QUORV_CO_TRY(vault::VaultInfo opened, co_await manager.open_vault_databases(id, sync_url, token));
            (void)opened;
            QUORV_CO_CHECK(co_await manager.unwrap_master_dek(id));
        }
        const std::vector<vault::VaultInfo> list = co_await manager.list_vaults();
        auto listed =
            std::find_if(list.begin(), list.end(), [&](const vault::VaultInfo& v) { return v.id == id; });
        if (listed == list.end()) co_return vault::errors::vault_not_found(id);
        co_return listed_vault(*listed);
    }
    const std::string id = crypto::random_uuid_v4();
    QUORV_CO_TRY(vault::VaultInfo info, co_await manager.open_vault_databases(id, sync_url, token));
    // A vault whose key does not open for this user (no member row, identity locked) is closed
    // again: it was not joined, so it is neither listed nor open to item commands.
    if (Status unlocked = co_await manager.unwrap_master_dek(id); !unlocked) {
        manager.close_vault(id);
        co_return std::move(unlocked).error();
    }
    QLOG_INFO(kVaultTarget, "Saving accepted invite vault {} for persistence", info.name);
    manager.add_user_vault(vault::StoredVaultRef{id, info.name, info.vaultType, sync_url, token});
    if (Status saved = co_await vault.identity.save_identity(); !saved)
        QLOG_WARN(kVaultTarget, "Failed to persist accepted invite: {}", saved.message());
    co_return listed_vault(std::move(info));
}

// The answer says what the removal ends and what it does not: nothing is rotated, so the key copy
// and the database token the member already holds stay valid outside this application.
Task<std::string> vault_remove_member(VaultState& vault, MemberArgs& args) {
    QUORV_CO_CHECK(co_await vault::remove_member(vault.manager, args.vault_id, args.user_uuid));
    co_return fmt::format(
        "Removed {} from this vault: it is no longer a member, and Quorv refuses it once its copy of "
        "the vault is refreshed. The vault key and the database token are not changed, so the copy of "
        "the key and the token it already holds stay valid: with another client it can still read and "
        "write this vault's database. To shut it out completely, move the items into a new vault and "
        "delete this one.",
        args.user_uuid);
}

Task<std::vector<MemberInfo>> vault_list_members(VaultState& vault, VaultIdArgs& args) {
    QUORV_CO_TRY(std::vector<vault::MemberRow> rows,
                 co_await vault::list_members(vault.manager, args.vault_id));
    std::vector<MemberInfo> members;
    members.reserve(rows.size());
    for (vault::MemberRow& row : rows)
        members.push_back(MemberInfo{std::move(row.user_uuid), crypto::base64_encode(row.public_key),
                                     std::move(row.role), row.added_at});
    co_return members;
}

// ---- item offers -----------------------------------------------------------------------------------

Task<ShareRecord> vault_share_item(VaultState& vault, ShareItemArgs& args) {
    QUORV_CO_TRY(std::vector<std::uint8_t> public_key, decode_public_key(args.recipient_public_key));
    QUORV_CO_TRY(vault::ItemOffer offer,
                 co_await vault::offer_item(vault.manager, args.vault_id, args.secret_id, args.recipient_uuid,
                                            std::move(public_key), args.expires_in_hours,
                                            vault.identity.now_seconds()));
    co_return ShareRecord{std::move(offer.share_id), std::move(offer.secret_id),
                          std::move(offer.recipient_uuid), std::move(offer.sync_url), offer.expires_at};
}

Task<std::vector<SharedItemInfo>> vault_list_shared_items(VaultState& vault, VaultIdArgs& args) {
    QUORV_CO_TRY(std::vector<vault::OfferRow> rows,
                 co_await vault::list_offers(vault.manager, args.vault_id));
    std::vector<SharedItemInfo> items;
    items.reserve(rows.size());
    for (vault::OfferRow& row : rows)
        items.push_back(SharedItemInfo{std::move(row.id), std::move(row.secret_id),
                                       std::move(row.recipient_uuid), row.expires_at, row.created_at});
    co_return items;
}

Task<void> vault_revoke_shared_item(VaultState& vault, ShareArgs& args) {
    co_return co_await vault::revoke_offer(vault.manager, args.vault_id, args.share_id);
}

// The record is copied into the target vault under its own id; the answer is the share id.
Task<std::string> vault_accept_shared_item(VaultState& vault, AcceptSharedArgs& args) {
    QUORV_CO_CHECK(co_await vault::accept_offer(vault.manager, args.source_vault_id, args.share_id,
                                                args.target_vault_id, vault.identity.now_seconds()));
    co_return std::move(args.share_id);
}

Task<std::vector<ReceivedShare>> vault_list_received_shares(VaultState& vault) {
    std::vector<vault::ReceivedOffer> offers =
        co_await vault::list_received_offers(vault.manager, vault.identity.now_seconds());
    std::vector<ReceivedShare> shares;
    shares.reserve(offers.size());
    for (vault::ReceivedOffer& offer : offers)
        shares.push_back(ReceivedShare{std::move(offer.share_id), std::move(offer.secret_id),
                                       std::move(offer.secret_name), std::move(offer.category),
                                       std::move(offer.sharer_uuid), offer.created_at,
                                       std::move(offer.vault_id), offer.expires_at});
    co_return shares;
}

// ---- the cloud database service's account ----------------------------------------------------------

Task<TextPair> vault_get_turso_config(VaultState& vault) {
    QUORV_CO_TRY(vault::AppSettings settings, co_await vault.manager.get_app_settings());
    co_return TextPair{std::move(settings.tursoOrg), std::move(settings.tursoApiToken)};
}

// A stored record that cannot be read is reported rather than replaced by defaults.
Task<void> vault_set_turso_config(VaultState& vault, ServiceConfigArgs& args) {
    QUORV_CO_TRY(vault::AppSettings settings, co_await vault.manager.get_app_settings());
    settings.tursoOrg = std::move(args.org);
    settings.tursoApiToken = std::move(args.token);
    settings.syncEnabled = settings.tursoOrg.has_value() && settings.tursoApiToken.has_value();
    co_return co_await vault.manager.save_app_settings(settings);
}

}  // namespace quorv::ipc::vault_cmd
