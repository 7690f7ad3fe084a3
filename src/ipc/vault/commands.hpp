// The vault area's argument records and command bodies (see entries.hpp for the table entries).
// A body taking `identity::VaultState&` runs with the vault locked for its whole call; the device
// unlock commands take `state::AppState&` and lock around their own steps, since they give the
// lock up while the platform waits for the user.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/secret_text.hpp"
#include "identity/device_unlock.hpp"
#include "identity/vault_state.hpp"
#include "ipc/vault/replies.hpp"
#include "records/prompt_records.hpp"
#include "state/app_state.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::vault_cmd {

// Gives the vault commands their argument records and coroutine signatures. A body gets its record
// by mutable reference, so it may move fields out, and a field is not to be read again after that.
// The answer comes back as a Task: a failure travels as the error inside the Result, apart from
// the value, so a bool answer of false is not an error. The table in entries.hpp binds these
// bodies by address, so changing a body's parameter type changes which record its command takes.
template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using dispatch::SecretText;
using identity::VaultState;

// ---- argument records ------------------------------------------------------------------------------

struct PasswordArgs {
    SecretText password;
};
// Boost.Describe sees just the members named here, so a new field must join this list too, or code
// that walks the description misses it.
BOOST_DESCRIBE_STRUCT(PasswordArgs, (), (password))

struct SecretKeyArgs {
    SecretText secret_key;
};
BOOST_DESCRIBE_STRUCT(SecretKeyArgs, (), (secret_key))

struct MethodArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(MethodArgs, (), (id))

struct PromptArgs {
    std::optional<records::PromptText> prompt;
};
BOOST_DESCRIBE_STRUCT(PromptArgs, (), (prompt))

struct SecurityKeyAddArgs {
    std::string label;
    // Absent and empty differ: without a value no PIN was sent, while an empty text is still a
    // value.
    std::optional<SecretText> pin;
};
BOOST_DESCRIBE_STRUCT(SecurityKeyAddArgs, (), (label, pin))

struct PinArgs {
    std::optional<SecretText> pin;
};
BOOST_DESCRIBE_STRUCT(PinArgs, (), (pin))

struct CreateArgs {
    std::string name;
    std::string vault_type;
    std::optional<std::string> sync_url;
    std::optional<std::string> sync_token;
};
BOOST_DESCRIBE_STRUCT(CreateArgs, (), (name, vault_type, sync_url, sync_token))

struct OpenArgs {
    std::string vault_id;
    std::optional<std::string> sync_url;
    std::optional<std::string> token;
};
BOOST_DESCRIBE_STRUCT(OpenArgs, (), (vault_id, sync_url, token))

struct VaultIdArgs {
    // Shared by eight commands, from vault_close to vault_list_shared_items, so a field added here
    // reaches all of them.
    std::string vault_id;
};
BOOST_DESCRIBE_STRUCT(VaultIdArgs, (), (vault_id))

struct SecretCreateArgs {
    std::string vault_id;
    std::string name;
    std::string category;
    SecretText value;
};
BOOST_DESCRIBE_STRUCT(SecretCreateArgs, (), (vault_id, name, category, value))

struct SecretArgs {
    std::string vault_id;
    std::string secret_id;
};
BOOST_DESCRIBE_STRUCT(SecretArgs, (), (vault_id, secret_id))

struct SecretUpdateArgs {
    std::string vault_id;
    std::string secret_id;
    // Besides the two ids an update carries just the value; a name or category cannot be changed
    // through this record.
    SecretText value;
};
BOOST_DESCRIBE_STRUCT(SecretUpdateArgs, (), (vault_id, secret_id, value))

struct SettingsArgs {
    vault::AppSettings settings;
};
BOOST_DESCRIBE_STRUCT(SettingsArgs, (), (settings))

struct PersonalSyncArgs {
    std::optional<std::string> sync_url;
    std::optional<std::string> sync_token;
};
BOOST_DESCRIBE_STRUCT(PersonalSyncArgs, (), (sync_url, sync_token))

// A local record the switch-on did not upload: its name and kind ("sessions", "settings", ...),
// never its content.
struct NotUploadedRecord {
    std::string name;
    std::string kind;
};
BOOST_DESCRIBE_STRUCT(NotUploadedRecord, (), (name, kind))

// The answer of a switch-on that held local records back (the cloud vault already had other
// versions of them): the sentence to show and the records. Null when nothing was held back.
struct PersonalSyncNotice {
    std::string message;
    std::vector<NotUploadedRecord> notUploaded;
};
BOOST_DESCRIBE_STRUCT(PersonalSyncNotice, (), (message, notUploaded))

struct InviteArgs {
    std::string vault_id;
    // Standard base64 of exactly 32 bytes, which makes 44 characters with one "=" at the end.
    // decode_public_key checks it before any invite is made: text that decodes to 16 bytes fails
    // with "expected 32, got 16".
    std::string invitee_public_key;
    std::string invitee_uuid;
    std::string role;
};
BOOST_DESCRIBE_STRUCT(InviteArgs, (), (vault_id, invitee_public_key, invitee_uuid, role))

struct AcceptInviteArgs {
    // Compared by vault::same_sync_url with the vaults already stored: a match keeps that vault's
    // id, no match draws a new random one.
    std::string sync_url;
    // For a vault already joined, a token that differs from the stored one replaces it and closes
    // the vault, so that the reopening uses the new token.
    std::string token;
};
BOOST_DESCRIBE_STRUCT(AcceptInviteArgs, (), (sync_url, token))

struct MemberArgs {
    std::string vault_id;
    std::string user_uuid;
};
BOOST_DESCRIBE_STRUCT(MemberArgs, (), (vault_id, user_uuid))

struct ShareItemArgs {
    std::string vault_id;
    std::string secret_id;
    std::string recipient_uuid;
    std::string recipient_public_key;
    // Hours, handed on unconverted to vault::offer_item together with the current time in seconds,
    // so the two units must not be mixed up there.
    std::optional<std::uint64_t> expires_in_hours;
};
BOOST_DESCRIBE_STRUCT(ShareItemArgs, (),
                      (vault_id, secret_id, recipient_uuid, recipient_public_key, expires_in_hours))

struct ShareArgs {
    std::string vault_id;
    std::string share_id;
};
BOOST_DESCRIBE_STRUCT(ShareArgs, (), (vault_id, share_id))

struct AcceptSharedArgs {
    std::string source_vault_id;
    std::string share_id;
    std::string target_vault_id;
};
BOOST_DESCRIBE_STRUCT(AcceptSharedArgs, (), (source_vault_id, share_id, target_vault_id))

struct ServiceConfigArgs {
    // Both fields overwrite what is stored, even when absent: sending a token without an org
    // clears the stored org and turns syncEnabled off, since that needs both values.
    std::optional<std::string> org;
    std::optional<std::string> token;
};
BOOST_DESCRIBE_STRUCT(ServiceConfigArgs, (), (org, token))

struct DatabaseArgs {
    std::string db_name;
};
BOOST_DESCRIBE_STRUCT(DatabaseArgs, (), (db_name))

// ---- unlock, lock and status -----------------------------------------------------------------------
Task<bool> vault_unlock(VaultState& vault, PasswordArgs& args);
Task<bool> vault_auto_unlock(VaultState& vault);
Task<bool> vault_resume(VaultState& vault);
Task<void> vault_lock(VaultState& vault);
Task<bool> vault_is_locked(VaultState& vault);
Task<bool> vault_is_held(VaultState& vault);
Task<bool> vault_has_identity(VaultState& vault);
Task<std::optional<std::string>> vault_get_public_key(VaultState& vault);
Task<std::optional<std::string>> vault_get_user_uuid(VaultState& vault);
// ---- identity --------------------------------------------------------------------------------------
Task<std::string> vault_init_identity(VaultState& vault, PasswordArgs& args);
Task<SecretText> vault_export_identity(VaultState& vault);
Task<std::string> vault_import_identity(VaultState& vault, SecretKeyArgs& args);
Task<void> vault_reset(VaultState& vault);
// ---- device unlock methods (lock taken around their own steps) ------------------------------------
Task<identity::UnlockMethodsAnswer> vault_unlock_methods(state::AppState& state);
Task<void> vault_unlock_method_remove(state::AppState& state, MethodArgs& args);
Task<void> vault_biometric_enable(state::AppState& state, PromptArgs& args);
// Vault state read before the lock is given up may have changed once it is taken again, so a step
// after the wait must read it afresh.
Task<bool> vault_biometric_unlock(state::AppState& state, PromptArgs& args);
Task<void> vault_security_key_add(state::AppState& state, SecurityKeyAddArgs& args);
Task<bool> vault_security_key_unlock(state::AppState& state, PinArgs& args);
// ---- vaults ----------------------------------------------------------------------------------------
Task<ListedVault> vault_create(VaultState& vault, CreateArgs& args);
Task<ListedVault> vault_open(VaultState& vault, OpenArgs& args);
Task<void> vault_close(VaultState& vault, VaultIdArgs& args);
Task<void> vault_delete(VaultState& vault, VaultIdArgs& args);
Task<void> vault_unlock_vault(VaultState& vault, VaultIdArgs& args);
Task<void> vault_lock_vault(VaultState& vault, VaultIdArgs& args);
Task<void> vault_sync(VaultState& vault, VaultIdArgs& args);
Task<std::vector<ListedVault>> vault_list(VaultState& vault);
Task<std::vector<std::vector<ListedVault>>> vault_duplicates(VaultState& vault);
// ---- items -----------------------------------------------------------------------------------------
Task<std::string> vault_secret_create(VaultState& vault, SecretCreateArgs& args);
Task<SecretText> vault_secret_read(VaultState& vault, SecretArgs& args);
Task<void> vault_secret_update(VaultState& vault, SecretUpdateArgs& args);
Task<void> vault_secret_delete(VaultState& vault, SecretArgs& args);
Task<std::vector<vault::SecretMeta>> vault_secret_list(VaultState& vault, VaultIdArgs& args);
// ---- stored settings and personal sync -------------------------------------------------------------
Task<vault::AppSettings> vault_get_settings(VaultState& vault);
Task<void> vault_save_settings(VaultState& vault, SettingsArgs& args);
Task<TextPair> vault_get_personal_sync(VaultState& vault);
Task<std::optional<PersonalSyncNotice>> vault_set_personal_sync(VaultState& vault, PersonalSyncArgs& args);
// ---- members, item offers, the cloud database service ----------------------------------------------
Task<VaultInvite> vault_invite_member(VaultState& vault, InviteArgs& args);
// For a new vault the order matters: the databases are opened, then the key is unwrapped, and only
// then is the vault added to the stored list. A failed unwrap closes the vault again and returns
// the error, so nothing half joined stays behind. A failed save of the identity is only logged, in
// both the new and the already joined case, and the command still answers with the vault.
Task<ListedVault> vault_accept_invite(VaultState& vault, AcceptInviteArgs& args);
// The sentence to show: what the removal ends and what it does not.
Task<std::string> vault_remove_member(VaultState& vault, MemberArgs& args);
Task<std::vector<MemberInfo>> vault_list_members(VaultState& vault, VaultIdArgs& args);
// The recipient's key is decoded first, under the same 32-byte rule as an invitee's, so a
// malformed key fails before an offer is made.
Task<ShareRecord> vault_share_item(VaultState& vault, ShareItemArgs& args);
Task<std::vector<SharedItemInfo>> vault_list_shared_items(VaultState& vault, VaultIdArgs& args);
Task<void> vault_revoke_shared_item(VaultState& vault, ShareArgs& args);
// Moves share_id out of the arguments as its answer, which is why that happens after accept_offer
// has used it.
Task<std::string> vault_accept_shared_item(VaultState& vault, AcceptSharedArgs& args);
Task<std::vector<ReceivedShare>> vault_list_received_shares(VaultState& vault);
Task<TextPair> vault_get_turso_config(VaultState& vault);
// Reads the whole settings record, changes three fields and saves it back. The vault lock held for
// the whole call keeps another locked command from saving settings in between.
Task<void> vault_set_turso_config(VaultState& vault, ServiceConfigArgs& args);

}  // namespace quorv::ipc::vault_cmd
