// The vault commands that reach past one user: members of a vault (invite, accept, remove, list),
// offers of single items to another user, and the cloud database service's account settings.
// Member and offer rows live in the vault's own database; the service's requests need its client,
// which is not part of the program yet, so they fail with the store's sentence for that.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "ipc/vault_command_support.hpp"
#include "logging/log.hpp"
#include "vault/connection.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/share_expiry.hpp"
#include "vault/sync_url.hpp"

namespace quorv::ipc {

namespace asio = boost::asio;
namespace json = boost::json;
using dispatch::CommandResult;
using dispatch::FrontendCall;
using namespace vault_support;

namespace {

// The roles an invite may carry, compared exactly. require_manager_role lets the first two manage
// members; "member" and "readonly" are refused there.
constexpr std::array<std::string_view, 4> kRoles = {"owner", "admin", "member", "readonly"};
constexpr const char* kManagerTarget = "quorv_lib::vault::manager";
// Given to the caller both for a role that is too low and for no role at all.
constexpr const char* kMembersRefusal = "only the vault's owner or an admin can manage its members";

// Gives a view into the argument, so the text behind it must outlive the result; service_account
// makes a string of it at once.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kSpace);
    // Text of nothing but white space, or no text, ends here. Without this test substr would be
    // called with npos and throw.
    if (first == std::string_view::npos) return {};
    // For " my-org\n" first is 1 and the last kept position is 6, so the length is 6 - 1 + 1 = 6
    // and the result is "my-org".
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

json::value optional_int(const std::optional<std::int64_t>& n) {
    // An absent number becomes JSON null and never 0, since 0 is itself a valid value.
    return n ? json::value(*n) : json::value(nullptr);
}

// A recipient's X25519 public key as the front end sends it: standard base64 of 32 bytes.
Result<std::vector<std::uint8_t>> decode_public_key(std::string_view text) {
    // Text that is not base64 and text of the wrong length give different messages. The length is
    // measured after decoding: a 32-byte key is 44 characters of base64.
    auto decoded = crypto::base64_decode(text);
    if (!decoded) return make_error("Invalid public key: " + decoded.message());
    // wrap_for_member reads exactly this many bytes through a fixed-size span, so a shorter key
    // must not get past this point.
    if (decoded->size() != vault::kKeySize)
        return make_error(fmt::format("Invalid public key length: expected 32, got {}", decoded->size()));
    return decoded;
}

// The caller may manage the vault's members only as its owner or an admin.
asio::awaitable<Status> require_manager_role(vault::VaultManager& manager, vault::OpenVault& open) {
    // A failed lookup is returned as its own error, so a database problem is not mistaken for a
    // refusal.
    QUORV_CO_TRY(std::optional<std::string> role, co_await caller_role(manager, open));
    // No role means the caller has no known place in the vault and is refused like a plain member.
    // The empty case is tested first because *role may not be read without a value.
    if (!role || (*role != "owner" && *role != "admin"))
        co_return vault::errors::access_denied(kMembersRefusal);
    co_return ok_status();
}

// The vault's master key wrapped for a member: X25519 of our identity key with theirs, HKDF-SHA256
// with the member label, then the key wrap the member's side opens.
Result<vault::WrappedDek> wrap_for_member(const crypto::Shielded& identity_secret,
                                          const crypto::Shielded& master,
                                          const std::vector<std::uint8_t>& public_key) {
    // The span has a fixed size of 32 and does not check the vector behind it, so public_key must
    // come from decode_public_key.
    auto shared =
        identity_secret.agree(std::span<const std::uint8_t, 32>(public_key.data(), vault::kKeySize));
    if (!shared) return vault::errors::crypto(shared.message());
    // The label is part of the derivation: with another text the member's side would derive a
    // different key and could not open the wrap. Changing it would cut off members whose keys are
    // already wrapped.
    auto member_key =
        crypto::hkdf_sha256(shared->span(), {}, std::string_view("vault-member-dek"), vault::kKeySize);
    if (!member_key) return vault::errors::crypto("HKDF expand failed");
    // The derived key is taken into shielded memory first; then the two plain intermediates, the
    // derived key and the shared secret, are wiped. This happens before wrap_dek, so they are gone
    // even if wrapping fails.
    crypto::Shielded wrapping = crypto::Shielded::from_key_bytes(member_key->span());
    member_key->wipe();
    shared->wipe();
    return vault::wrap_dek(wrapping, master);
}

// The service commands' account values from the stored settings, trimmed.
struct ServiceAccount {
    // Both fields are non-empty in an account that service_account returns, so its callers need no
    // check of their own.
    std::string org;
    std::string token;
};

asio::awaitable<Result<ServiceAccount>> service_account(vault::VaultManager& manager) {
    QUORV_CO_TRY(vault::AppSettings settings, co_await manager.get_app_settings());
    auto trimmed = [](const std::optional<std::string>& text) {
        // An unset value and one of spaces alone both end as an empty string, so the two tests
        // below cover both.
        return text ? std::string(trim(*text)) : std::string();
    };
    ServiceAccount account{trimmed(settings.tursoOrg), trimmed(settings.tursoApiToken)};
    // The organization is tested first: with neither value set, the answer names the organization
    // and not the token.
    if (account.org.empty()) co_return make_error("Turso organization not configured");
    if (account.token.empty()) co_return make_error("Turso API token not configured");
    co_return account;
}

CommandResult logged_failure(Error error) {
    // The message goes into the log as well as to the front end, so an error passed here should
    // carry no token or key in its text.
    QLOG_ERROR(kVaultTarget, "").field("error", error.message);
    return error;
}

}  // namespace

// ---- members ---------------------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_invite_member(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto key_text, dispatch::arg<std::string>(call, "invitee_public_key"));
    QUORV_CO_TRY(auto invitee, dispatch::arg<std::string>(call, "invitee_uuid"));
    QUORV_CO_TRY(auto role, dispatch::arg<std::string>(call, "role"));
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    // The cheap checks of the arguments, key and role, come before any look at the vault, so a
    // mistyped invite is reported as such even if the vault is locked or closed.
    QUORV_CO_TRY(std::vector<std::uint8_t> public_key, decode_public_key(key_text));
    if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end())
        co_return make_error("Unknown role: " + role);
    const crypto::Shielded* identity_secret = manager.identity_secret();
    // Wrapping needs our identity key, so both the unlocked state and the pointer are tested
    // before it is dereferenced.
    if (!manager.unlocked() || !identity_secret) co_return vault::errors::locked();
    vault::OpenVault* open = manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    // A vault can be open and still have no master key, for instance after vault_lock_vault. It is
    // then reported as locked, not as missing.
    if (!open->master_key) co_return vault::errors::locked();
    // Runs before the key is wrapped, so nothing is wrapped for a caller who may not manage the
    // members.
    QUORV_CO_CHECK(co_await require_manager_role(manager, *open));

    QUORV_CO_TRY(vault::WrappedDek wrapped, wrap_for_member(*identity_secret, *open->master_key, public_key));
    // Our public key is stored in the member's row because the member's side needs it, with its
    // own secret key, to reach the same X25519 secret and open the wrapped key.
    const std::string inviter_key = crypto::base64_encode(*vault->identity.public_key());
    const std::int64_t now = vault->identity.now_seconds();
    // OR REPLACE means that a row clashing on a unique key is replaced whole instead of failing
    // the insert. The values are bound by position, so their order has to follow the column list.
    QUORV_CO_TRY(std::uint64_t written,
                 co_await vault::vault_conn_write(
                     *open, access_context(),
                     "INSERT OR REPLACE INTO vault_members (user_uuid, public_key, wrapped_master_dek, role, "
                     "added_at, inviter_public_key) VALUES (?, ?, ?, ?, ?, ?)",
                     vault::params(invitee, vault::Blob(public_key), vault::wrapped_dek_json(wrapped), role,
                                   now, inviter_key)));
    (void)written;
    QLOG_INFO(kManagerTarget, "Invited {} to vault {} with role {}", invitee, vault_id, role);
    json::object invite;
    // These three values are what the other side needs to join; vault_accept_invite takes the
    // address and the token. A vault without a sync address gives empty strings here, not null.
    invite["vaultId"] = vault_id;
    invite["syncUrl"] = open->sync_url.value_or("");
    invite["token"] = open->sync_token.value_or("");
    co_return reply_json(invite);
}

asio::awaitable<CommandResult> vault_accept_invite(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto sync_url, dispatch::arg<std::string>(call, "sync_url"));
    QUORV_CO_TRY(auto token, dispatch::arg<std::string>(call, "token"));
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    // A reference to the manager's own list: changes made through it are changes to the stored
    // vaults, which save_identity then writes out.
    auto& refs = manager.user_vaults();
    // An invite is recognised by its address, because the id is chosen locally: the same vault
    // joined elsewhere has another one.
    auto joined = std::find_if(refs.begin(), refs.end(), [&](const vault::StoredVaultRef& ref) {
        return vault::same_sync_url(ref.sync_url, sync_url);
    });
    if (joined != refs.end()) {
        QLOG_INFO(kVaultTarget, "Invite is for vault {} ({}), which is already joined", joined->name,
                  joined->id);
        // Copied out of the entry, so that the id stays usable through the waits below without
        // relying on the iterator.
        const std::string id = joined->id;
        // Say the stored token is "t1" and the invite brings "t2". The entry is changed and the
        // vault closed, so the is_open test below fails and it is opened again with "t2". Without
        // the close, the old connection would stay in use. With "t1" again, an open vault is left
        // as it is.
        if (joined->sync_token != token) {
            joined->sync_token = token;
            manager.close_vault(id);
            // A failed save is logged and not answered, because the new token is already in place
            // in memory and the vault can be opened with it now.
            if (Status saved = co_await vault->identity.save_identity(); !saved)
                QLOG_WARN(kVaultTarget, "Failed to persist the new invite token: {}", saved.message());
        }
        if (!manager.is_open(id)) {
            // Opening alone does not give access to the items; the master key has to be unwrapped
            // as well, and in this order. Either failure ends the command, after the new token has
            // been recorded.
            QUORV_CO_TRY(vault::VaultInfo opened, co_await manager.open_vault_databases(id, sync_url, token));
            (void)opened;
            QUORV_CO_CHECK(co_await manager.unwrap_master_dek(id));
        }
        // The answer comes from a fresh list, since a vault that was already open did not pass
        // through the opening call and has no info at hand.
        const std::vector<vault::VaultInfo> list = co_await manager.count_secrets();
        auto listed =
            std::find_if(list.begin(), list.end(), [&](const vault::VaultInfo& v) { return v.id == id; });
        if (listed == list.end()) co_return vault::errors::vault_not_found(id);
        co_return reply_vault_info(*listed);
    }
    // A new vault gets a random local id, under which its database is opened and its entry stored.
    const std::string id = crypto::random_uuid_v4();
    // The entry is added to the list after both steps have succeeded, so an invite with a wrong
    // token or without a key for us leaves no entry behind.
    QUORV_CO_TRY(vault::VaultInfo info, co_await manager.open_vault_databases(id, sync_url, token));
    QUORV_CO_CHECK(co_await manager.unwrap_master_dek(id));
    QLOG_INFO(kVaultTarget, "Saving accepted invite vault {} for persistence", info.name);
    // The stored reference keeps address and token, so the vault can be opened again later without
    // the invite.
    refs.push_back(vault::StoredVaultRef{id, info.name, info.vaultType, sync_url, token});
    // As above, a failed save is a warning: the vault is open and usable, but its entry has not
    // been written out.
    if (Status saved = co_await vault->identity.save_identity(); !saved)
        QLOG_WARN(kVaultTarget, "Failed to persist accepted invite: {}", saved.message());
    co_return reply_vault_info(info);
}

asio::awaitable<CommandResult> vault_remove_member(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto user, dispatch::arg<std::string>(call, "user_uuid"));
    auto vault = co_await lock_vault(*state);
    vault::OpenVault* open = vault->manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    // Any id can be asked for, so the right to remove is settled before the statement runs.
    QUORV_CO_CHECK(co_await require_manager_role(vault->manager, *open));
    // The count of deleted rows is not looked at: a user who is no member gives zero rows and
    // still answers null.
    QUORV_CO_TRY(
        std::uint64_t removed,
        co_await vault::vault_conn_write(
            *open, access_context(), "DELETE FROM vault_members WHERE user_uuid = ?", vault::params(user)));
    (void)removed;
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_list_members(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    vault::OpenVault* open = vault->manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    QUORV_CO_TRY(vault::DbRows rows, co_await vault::vault_conn_read(
                                         *open, access_context(),
                                         "SELECT user_uuid, public_key, role, added_at FROM vault_members"));
    json::array members;
    // The numbers are positions in the SELECT list: 0 user_uuid, 1 public_key, 2 role, 3 added_at.
    // Changing the query means changing them too. One unreadable row fails the whole command; no
    // partial list is answered.
    for (const vault::DbRow& row : rows) {
        QUORV_CO_TRY(vault::Blob key, row.blob(1));
        QUORV_CO_TRY(std::string user, row.text(0));
        QUORV_CO_TRY(std::string role, row.text(2));
        QUORV_CO_TRY(std::int64_t added, row.int64(3));
        json::object member;
        member["userUuid"] = user;
        // Stored as a blob and sent as base64, the form in which vault_invite_member takes a key.
        member["publicKey"] = crypto::base64_encode(key);
        member["role"] = role;
        member["addedAt"] = added;
        members.push_back(std::move(member));
    }
    co_return reply_json(members);
}

// ---- item offers -----------------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_share_item(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto secret_id, dispatch::arg<std::string>(call, "secret_id"));
    QUORV_CO_TRY(auto recipient, dispatch::arg<std::string>(call, "recipient_uuid"));
    QUORV_CO_TRY(auto key_text, dispatch::arg<std::string>(call, "recipient_public_key"));
    QUORV_CO_TRY(auto hours, dispatch::opt_arg<std::uint64_t>(call, "expires_in_hours"));
    auto vault = co_await lock_vault(*state);
    QUORV_CO_TRY(std::vector<std::uint8_t> public_key, decode_public_key(key_text));
    vault::OpenVault* open = vault->manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    // Checked before the id and the expiry are worked out, so a read-only caller gets the refusal
    // first.
    QUORV_CO_CHECK(co_await refuse_read_only(vault->manager, *open));
    const std::string share_id = crypto::random_uuid_v4();
    const std::int64_t now = vault->identity.now_seconds();
    // There are two layers here: an error, which ends the command before a row is written, and an
    // optional time, where no value means an offer that does not expire.
    QUORV_CO_TRY(std::optional<std::int64_t> expires, vault::share_expiry(now, hours));
    // std::monostate is the database's NULL. An offer without an expiry is stored as NULL, and
    // vault_list_shared_items turns it back into JSON null.
    vault::DbValue expires_value = std::monostate{};
    if (expires) expires_value = *expires;
    QUORV_CO_TRY(
        std::uint64_t written,
        co_await vault::vault_conn_write(
            *open, access_context(),
            "INSERT INTO shared_items (id, secret_id, recipient_uuid, recipient_public_key, wrapped_dek, "
            "expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            vault::params(share_id, secret_id, recipient, vault::Blob(public_key), std::string("{}"),
                          std::move(expires_value), now)));
    (void)written;
    // Built from the same values that were bound above, so the row need not be read back. A vault
    // without a sync address gives null for syncUrl.
    json::object record;
    record["shareId"] = share_id;
    record["secretId"] = secret_id;
    record["recipientUuid"] = recipient;
    record["syncUrl"] = optional_text(open->sync_url);
    record["expiresAt"] = optional_int(expires);
    co_return reply_json(record);
}

asio::awaitable<CommandResult> vault_list_shared_items(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    vault::OpenVault* open = vault->manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    // The query has no condition on time, so offers past their expiry are listed too; the front
    // end can judge them by expiresAt.
    QUORV_CO_TRY(vault::DbRows rows,
                 co_await vault::vault_conn_read(
                     *open, access_context(),
                     "SELECT id, secret_id, recipient_uuid, expires_at, created_at FROM shared_items"));
    json::array items;
    for (const vault::DbRow& row : rows) {
        json::object item;
        QUORV_CO_TRY(std::string id, row.text(0));
        QUORV_CO_TRY(std::string secret, row.text(1));
        QUORV_CO_TRY(std::string recipient, row.text(2));
        std::optional<std::int64_t> expires;
        // NULL has to be recognised before the column is read as an integer. If it is NULL,
        // expires stays empty and the item shows null.
        if (!std::holds_alternative<std::monostate>(row.values().at(3))) {
            // Here the macro assigns to the variable declared above instead of declaring a new
            // one; a declaration inside the braces would be lost at their end.
            QUORV_CO_TRY(expires, row.int64(3));
        }
        QUORV_CO_TRY(std::int64_t created, row.int64(4));
        item["id"] = id;
        item["secretId"] = secret;
        item["recipientUuid"] = recipient;
        item["expiresAt"] = optional_int(expires);
        item["createdAt"] = created;
        items.push_back(std::move(item));
    }
    co_return reply_json(items);
}

asio::awaitable<CommandResult> vault_revoke_shared_item(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto share_id, dispatch::arg<std::string>(call, "share_id"));
    auto vault = co_await lock_vault(*state);
    vault::OpenVault* open = vault->manager.open_vault(vault_id);
    if (!open) co_return vault::errors::vault_not_found(vault_id);
    QUORV_CO_CHECK(co_await refuse_read_only(vault->manager, *open));
    // Deletes by the offer's id within this one vault. An unknown or already revoked id removes
    // nothing and still answers null.
    QUORV_CO_TRY(std::uint64_t removed, co_await vault::vault_conn_write(
                                            *open, access_context(), "DELETE FROM shared_items WHERE id = ?",
                                            vault::params(share_id)));
    (void)removed;
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_accept_shared_item(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto source, dispatch::arg<std::string>(call, "source_vault_id"));
    QUORV_CO_TRY(auto share_id, dispatch::arg<std::string>(call, "share_id"));
    QUORV_CO_TRY(auto target, dispatch::arg<std::string>(call, "target_vault_id"));
    auto vault = co_await lock_vault(*state);
    co_return dispatch::reply(share_id);
}

asio::awaitable<CommandResult> vault_list_received_shares(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    co_return dispatch::Reply{"[]"};
}

// ---- the cloud database service's account ----------------------------------------------------------

asio::awaitable<CommandResult> vault_get_turso_config(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    QUORV_CO_TRY(vault::AppSettings settings, co_await vault->manager.get_app_settings());
    // Two places by position, organization then token, as stored: the trimming in service_account
    // does not apply to what is shown here.
    co_return reply_json(
        json::array{optional_text(settings.tursoOrg), optional_text(settings.tursoApiToken)});
}

// A stored record that cannot be read is reported rather than replaced by defaults.
asio::awaitable<CommandResult> vault_set_turso_config(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto org, dispatch::opt_arg<std::string>(call, "org"));
    QUORV_CO_TRY(auto token, dispatch::opt_arg<std::string>(call, "token"));
    auto vault = co_await lock_vault(*state);
    // The whole record is loaded, changed and saved under one lock, so the other settings keep
    // their values and no other holder of the lock can change them in between.
    QUORV_CO_TRY(vault::AppSettings settings, co_await vault->manager.get_app_settings());
    // Both fields are overwritten even if their argument is absent, so leaving one out clears it.
    // With an organization but no token, the stored token is cleared and syncEnabled becomes
    // false.
    settings.tursoOrg = std::move(org);
    settings.tursoApiToken = std::move(token);
    settings.syncEnabled = settings.tursoOrg.has_value() && settings.tursoApiToken.has_value();
    QUORV_CO_CHECK(co_await vault->manager.save_app_settings(settings));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> turso_create_database(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto db_name, dispatch::arg<std::string>(call, "db_name"));
    auto vault = co_await lock_vault(*state);
    // The account is checked first, so missing settings are reported ahead of the absent client.
    // The result is kept whole because its error also has to pass through logged_failure.
    Result<ServiceAccount> account = co_await service_account(vault->manager);
    if (!account) co_return logged_failure(std::move(account).error());
    co_return logged_failure(vault::errors::sync(std::string("Could not contact Turso: ") + kNoCloudClient));
}

asio::awaitable<CommandResult> turso_create_database_token(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto db_name, dispatch::arg<std::string>(call, "db_name"));
    auto vault = co_await lock_vault(*state);
    Result<ServiceAccount> account = co_await service_account(vault->manager);
    if (!account) co_return logged_failure(std::move(account).error());
    // With a complete account the answer is still an error, logged like the one above; its wording
    // names the token step so that the two commands can be told apart in the log.
    co_return logged_failure(
        vault::errors::sync(std::string("Failed to create Turso token: ") + kNoCloudClient));
}

}  // namespace quorv::ipc
