// The vault commands: unlocking and locking the identity, creating, importing, exporting and
// resetting it, its device unlock methods, the user's vaults and their items, and the stored
// settings. Each reads its arguments, takes the vault lock for its whole body (the device-unlock
// commands give it up while the platform waits for the user) and answers one JSON value or one
// sentence.
#include <boost/json/array.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "crypto/encoding.hpp"
#include "crypto/secret_bytes.hpp"
#include "dispatch/arguments.hpp"
#include "identity/device_unlock.hpp"
#include "ipc/handlers.hpp"
#include "ipc/vault_command_support.hpp"
#include "logging/log.hpp"
#include "records/prompt_records.hpp"
#include "runtime/blocking.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"
#include "vault/sync_url.hpp"

namespace quorv::ipc {

namespace asio = boost::asio;
namespace json = boost::json;
using dispatch::CommandResult;
using dispatch::FrontendCall;
using namespace vault_support;

namespace {

// Answered by the item commands (create, read, update, delete and list) when is_internal_vault_id
// matches the given vault; they check it right after taking the lock, before any item is touched.
constexpr const char* kInternalVaultRefusal =
    "This vault is kept by Quorv for its own data and cannot be opened here";
// Answered by vault_create, which decides on the first two characters of the name: "__notes" is
// refused, while "_notes" goes through.
constexpr const char* kInternalNameRefusal =
    "Vault names that begin with \"__\" are kept by Quorv for its own data";
// Answered by vault_delete before any file or record is removed.
constexpr const char* kInternalDeleteRefusal =
    "This vault is kept by Quorv for its own data and cannot be deleted";
// The companions SQLite may leave beside a database file.
void remove_database_companions(const std::filesystem::path& folder, const std::string& vault_id) {
    // One error_code takes the outcome of all three removals and is never read, so this is best
    // effort: a companion that does not exist or cannot be removed stops nothing and is not
    // reported. Passing it also keeps remove from throwing on a file system error.
    std::error_code ec;
    // For the id "ab12" the loop tries "ab12.db-wal", "ab12.db-shm" and "ab12.db-journal". The id
    // goes into the path as it stands, so the caller has to check it with is_valid_vault_id first,
    // as vault_delete does.
    for (const char* suffix : {".db-wal", ".db-shm", ".db-journal"})
        std::filesystem::remove(folder / (vault_id + suffix), ec);
}

}  // namespace

// ---- unlock, lock and status ----------------------------------------------------------------------

asio::awaitable<CommandResult> vault_unlock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    // Arguments are read before the lock is awaited, so a call with a missing or mistyped argument
    // fails at once instead of queueing behind another command.
    QUORV_CO_TRY(auto password, dispatch::arg<std::string>(call, "password"));
    auto vault = co_await lock_vault(*state);
    // The result is kept whole instead of going through QUORV_CO_TRY, because a failure here is
    // passed through with_cipher_detail before it is answered.
    Result<bool> unlocked = co_await vault->identity.unlock_with_password(std::move(password));
    if (!unlocked) co_return with_cipher_detail(std::move(unlocked).error());
    // False is an ordinary answer and not an error, so the front end has to look at the value as
    // well as at whether the call succeeded.
    co_return dispatch::reply(*unlocked);
}

asio::awaitable<CommandResult> vault_auto_unlock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // Works without a password argument. An error ends the command here; a plain false travels on
    // to the front end as the answer.
    QUORV_CO_TRY(bool unlocked, co_await vault->identity.auto_unlock());
    co_return dispatch::reply(unlocked);
}

asio::awaitable<CommandResult> vault_resume(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    QUORV_CO_TRY(bool unlocked, co_await vault->identity.resume());
    co_return dispatch::reply(unlocked);
}

asio::awaitable<CommandResult> vault_lock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    lock_everything(*vault);
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_is_locked(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // Asks the identity's own state. The keys of single vaults play no part: after
    // vault_lock_vault on one vault this still answers false as long as the identity is unlocked.
    co_return dispatch::reply(!vault->identity.unlocked());
}

asio::awaitable<CommandResult> vault_is_held(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // The order of the tests decides the answer. A lock set by the user counts as held straight
    // away, without looking for device unlock methods; an unlocked identity is not held.
    if (vault->identity.locked_by_user()) co_return dispatch::reply(true);
    if (vault->identity.unlocked()) co_return dispatch::reply(false);
    // Reached when the identity is neither unlocked nor locked by the user. It then counts as held
    // if unlockers can be loaded for it; an empty result answers false and is not reported as an
    // error.
    const bool device_unlock = (co_await vault->identity.load_unlockers_for_identity()).has_value();
    co_return dispatch::reply(device_unlock);
}

asio::awaitable<CommandResult> vault_has_identity(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    co_return dispatch::reply(vault->identity.identity_exists());
}

asio::awaitable<CommandResult> vault_get_public_key(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // The key is optional. Without one the answer is JSON null, so the front end can tell "no key"
    // from a key's text; otherwise the raw bytes go out as base64.
    const auto& key = vault->identity.public_key();
    if (!key) co_return dispatch::reply_null();
    co_return dispatch::reply(crypto::base64_encode(*key));
}

asio::awaitable<CommandResult> vault_get_user_uuid(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // optional_text carries an absent user id into the JSON answer, so a missing identity does not
    // make this call fail.
    co_return reply_json(optional_text(vault->identity.user_uuid()));
}

// ---- identity --------------------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_init_identity(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto password, dispatch::arg<std::string>(call, "password"));
    auto vault = co_await lock_vault(*state);
    // The password is moved, not copied, so it must not be used after this line. The new user's id
    // comes back as the answer.
    QUORV_CO_TRY(std::string user, co_await vault->identity.create_identity(std::move(password)));
    co_return dispatch::reply(user);
}

asio::awaitable<CommandResult> vault_export_identity(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    QUORV_CO_TRY(std::string key, vault->identity.export_identity());
    // The answer is built before the key text is wiped. The other way round it would be built from
    // text that is already cleared, and returning the reply directly would leave no place for the
    // wipe.
    CommandResult answer = dispatch::reply(key);
    wipe_text(key);
    co_return answer;
}

asio::awaitable<CommandResult> vault_import_identity(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto key, dispatch::arg<std::string>(call, "secret_key"));
    auto vault = co_await lock_vault(*state);
    // The key text is moved into the import, so this coroutine keeps no second usable copy of it.
    // The answer is the id of the user the key belongs to.
    QUORV_CO_TRY(std::string user, co_await vault->identity.import_identity(std::move(key)));
    co_return dispatch::reply(user);
}

asio::awaitable<CommandResult> vault_reset(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // Null is answered after a successful reset; a failure leaves the command here with its own
    // error.
    QUORV_CO_CHECK(co_await vault->identity.reset());
    co_return dispatch::reply_null();
}

// ---- device unlock methods -------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_unlock_methods(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    // Takes no lock here and passes the manager itself on, as the other device unlock commands do,
    // so the locking is left to the called function.
    auto answer = co_await identity::list_unlock_methods(*state->vault_manager);
    co_return dispatch::reply(answer);
}

asio::awaitable<CommandResult> vault_unlock_method_remove(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "id"));
    QUORV_CO_CHECK(co_await identity::remove_unlock_method(*state->vault_manager, std::move(id)));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_biometric_enable(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    // The prompt is not used, yet it is still parsed: a value of the wrong shape fails the call
    // before any system dialog is started.
    QUORV_CO_TRY(auto prompt, dispatch::opt_arg<records::PromptText>(call, "prompt"));
    (void)prompt;  // the system dialog shows its own texts
    // No guard is held in this coroutine. Taking one here would keep the vault lock for as long as
    // the user leaves the system dialog open.
    QUORV_CO_CHECK(co_await identity::enable_windows_hello(*state->vault_manager));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_biometric_unlock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto prompt, dispatch::opt_arg<records::PromptText>(call, "prompt"));
    (void)prompt;
    // As in vault_unlock, an error and a false are different outcomes: the first ends the command,
    // the second is its answer.
    QUORV_CO_TRY(bool unlocked, co_await identity::unlock_with_windows_hello(*state->vault_manager));
    co_return dispatch::reply(unlocked);
}

asio::awaitable<CommandResult> vault_security_key_add(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto label, dispatch::arg<std::string>(call, "label"));
    QUORV_CO_TRY(auto pin, dispatch::opt_arg<std::string>(call, "pin"));
    // The PIN is optional. An absent one is passed on as an empty string, so the called function
    // cannot tell it from an empty PIN.
    std::string given = pin.value_or("");
    // The outcome is held in a variable and checked after the wipes. Checking it on this line
    // would return early on failure and skip them.
    Status added = co_await identity::add_security_key(*state->vault_manager, std::move(label), given);
    // Two strings hold the PIN, the argument and the copy made from it, so both are wiped.
    wipe_text(given);
    if (pin) wipe_text(*pin);
    QUORV_CO_CHECK(std::move(added));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_security_key_unlock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto pin, dispatch::opt_arg<std::string>(call, "pin"));
    std::string given = pin.value_or("");
    // Same shape as vault_security_key_add: keep the result, wipe both PIN strings, and only then
    // let an error leave the coroutine.
    Result<bool> unlocked = co_await identity::unlock_with_security_key(*state->vault_manager, given);
    wipe_text(given);
    if (pin) wipe_text(*pin);
    // Unpacks the kept result now that the PIN is cleared. A failed unlock leaves here as an
    // error, a refused one goes on as false.
    QUORV_CO_TRY(bool answer, std::move(unlocked));
    co_return dispatch::reply(answer);
}

// ---- vault lifecycle -------------------------------------------------------------------------------

namespace {

// "shared" or "private"; built outside the coroutine so no variant temporary lives in its frame.
std::optional<vault::VaultType> vault_type_from_text(std::string_view text) {
    // The comparison is exact, so "Shared" with a capital does not match.
    if (text == "shared") return vault::VaultType{vault::vault_type::Shared{}};
    if (text == "private") return vault::VaultType{vault::vault_type::Private{}};
    // No match gives nullopt, which vault_create turns into "Invalid vault type"; there is no
    // default type.
    return std::nullopt;
}

}  // namespace

asio::awaitable<CommandResult> vault_create(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto name, dispatch::arg<std::string>(call, "name"));
    QUORV_CO_TRY(auto type_text, dispatch::arg<std::string>(call, "vault_type"));
    QUORV_CO_TRY(auto sync_url, dispatch::opt_arg<std::string>(call, "sync_url"));
    QUORV_CO_TRY(auto sync_token, dispatch::opt_arg<std::string>(call, "sync_token"));
    auto vault = co_await lock_vault(*state);
    // The type is checked before the name, so a call with both wrong hears about the type. The
    // check also has to come before *type is used below.
    std::optional<vault::VaultType> type = vault_type_from_text(type_text);
    if (!type) co_return make_error("Invalid vault type");
    // This keeps user vaults out of the range of names reserved for internal ones. It looks at the
    // name as given, without trimming, so " __notes" with a leading space is not caught.
    if (name.size() >= 2 && name.starts_with("__")) co_return make_error(kInternalNameRefusal);
    QUORV_CO_TRY(vault::VaultInfo info,
                 co_await vault->manager.create_vault(std::move(name), std::move(*type), std::move(sync_url),
                                                      std::move(sync_token)));
    co_return reply_vault_info(info);
}

asio::awaitable<CommandResult> vault_open(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto sync_url, dispatch::opt_arg<std::string>(call, "sync_url"));
    QUORV_CO_TRY(auto token, dispatch::opt_arg<std::string>(call, "token"));
    auto vault = co_await lock_vault(*state);
    // The id names a file in the vaults folder: one plain file-name component, never a path.
    if (!vault::is_valid_vault_id(id)) co_return vault::errors::vault_not_found(id);
    // The id is passed without a move, while the address and token are given away and cannot be
    // used afterwards. Both may be absent.
    QUORV_CO_TRY(vault::VaultInfo info,
                 co_await vault->manager.open_vault_databases(id, std::move(sync_url), std::move(token)));
    co_return reply_vault_info(info);
}

asio::awaitable<CommandResult> vault_close(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    // No result is looked at, so the answer is null whether or not a vault with this id was open.
    vault->manager.close_vault(id);
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_delete(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    // The order matters. The id becomes part of file names further down, so its form is checked
    // before anything else is done with it, and an ill-formed id is answered as if no such vault
    // existed.
    if (!vault::is_valid_vault_id(id)) co_return vault::errors::vault_not_found(id);
    if (is_internal_vault_id(vault->manager, id)) co_return make_error(kInternalDeleteRefusal);
    // The vault itself goes first, and a failure ends the command here. SQLite's -wal file can
    // hold committed changes that are not in the main file yet, so the companions must stay as
    // long as the database does.
    QUORV_CO_CHECK(co_await vault->manager.remove_user_vault(id));
    const std::filesystem::path folder = vault->manager.data_dir() / "vaults";
    // The lambda borrows folder and id from this coroutine's frame. That holds because the call is
    // awaited: the frame stays alive until the work is done. Starting it without waiting would
    // leave both references dangling.
    co_await runtime::run_blocking([&] { remove_database_companions(folder, id); });
    co_return dispatch::reply_null();
}

// ---- one vault's key and sync ----------------------------------------------------------------------

asio::awaitable<CommandResult> vault_unlock_vault(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    // Loads the key of one vault, the counterpart of vault_lock_vault. The id is moved away, so
    // nothing after this line may use it.
    QUORV_CO_CHECK(co_await vault->manager.unwrap_master_dek(std::move(id)));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_lock_vault(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    // Drops just the master key; the vault's database stays open. Code that needs the key
    // therefore has to test it apart from openness, as vault_invite_member does. An id that is not
    // open is passed over and also answers null.
    if (vault::OpenVault* open = vault->manager.open_vault(id)) open->master_key.reset();
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_sync(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    if (!vault->manager.is_open(id)) co_return vault::errors::vault_not_found(id);
    co_return dispatch::reply_null();
}

// ---- listing ---------------------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_list(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // count_secrets gives a list of VaultInfo records, not a bare number, so the whole answer is
    // built from this one call.
    const std::vector<vault::VaultInfo> list = co_await vault->manager.count_secrets();
    json::array out;
    for (const auto& info : list) out.push_back(vault_info_value(info));
    co_return reply_json(out);
}

asio::awaitable<CommandResult> vault_duplicates(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // Fetched before refs is taken, so no suspension lies between taking the reference to the
    // manager's list and the last use of it.
    const std::vector<vault::VaultInfo> list = co_await vault->manager.count_secrets();
    const auto& refs = vault->manager.user_vaults();
    // Compares two stored vaults by position. A vault without a sync address matches nothing, not
    // even itself, so local vaults never form a group, however many there are.
    auto same_target = [&](std::size_t a, std::size_t b) {
        if (!refs[a].sync_url || !refs[b].sync_url) return false;
        return vault::same_sync_url(refs[a].sync_url, *refs[b].sync_url);
    };
    json::array groups;
    // Each group is built at its first member. With addresses A, B, A and none: i=0 collects
    // positions 0 and 2 and makes a group; i=1 finds just itself and is dropped; i=2 matches
    // position 0 and is skipped as seen; i=3 collects nothing.
    for (std::size_t i = 0; i < refs.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = same_target(j, i);
        if (seen) continue;
        std::vector<std::size_t> members;
        for (std::size_t k = i; k < refs.size(); ++k)
            if (same_target(k, i)) members.push_back(k);
        // A single member means the address is used once, which is no duplicate.
        if (members.size() < 2) continue;
        json::array group;
        for (std::size_t k : members) {
            // refs and list need not line up: a stored vault can be absent from the counted list,
            // so the record is looked up by id and not by position.
            auto listed = std::find_if(list.begin(), list.end(),
                                       [&](const vault::VaultInfo& info) { return info.id == refs[k].id; });
            if (listed != list.end()) {
                group.push_back(vault_info_value(*listed));
                continue;
            }
            // A stored vault without a counted record still belongs in its group, or the duplicate
            // would be hidden exactly when one copy cannot be reached. It is described from the
            // stored reference and marked unavailable.
            vault::VaultInfo absent;
            absent.id = refs[k].id;
            absent.name = refs[k].name;
            absent.vaultType = refs[k].vault_type;
            absent.unavailable = true;
            absent.syncError = "did not connect";
            group.push_back(vault_info_value(absent));
        }
        groups.push_back(std::move(group));
    }
    co_return reply_json(groups);
}

// ---- items -----------------------------------------------------------------------------------------

asio::awaitable<CommandResult> vault_secret_create(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto name, dispatch::arg<std::string>(call, "name"));
    QUORV_CO_TRY(auto category_text, dispatch::arg<std::string>(call, "category"));
    QUORV_CO_TRY(auto value, dispatch::arg<std::string>(call, "value"));
    // The secret moves into SecretBytes and the plain string is wiped before the lock is awaited,
    // so the text does not lie in this frame while another command holds the vault.
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(value);
    wipe_text(value);
    auto vault = co_await lock_vault(*state);
    // Both checks need vault_id, so it is moved away no earlier than in the create call. Internal
    // vaults are turned away first, then vaults the caller may only read.
    if (is_internal_vault_id(vault->manager, vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_CHECK(co_await refuse_read_only(vault->manager, vault_id));
    // Parsed after the vault checks, so an unknown category is reported only for a vault that
    // could be written to.
    auto category = vault::SecretCategory::parse(category_text);
    if (!category) co_return make_error("Unknown category: " + category_text);
    QUORV_CO_TRY(std::string id, co_await vault->manager.create_secret(std::move(vault_id), std::move(name),
                                                                       *category, std::move(payload)));
    co_return dispatch::reply(id);
}

asio::awaitable<CommandResult> vault_secret_read(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto secret_id, dispatch::arg<std::string>(call, "secret_id"));
    auto vault = co_await lock_vault(*state);
    // Reading has no read-only check, unlike create, update and delete: a member who may not write
    // can still read.
    if (is_internal_vault_id(vault->manager, vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_TRY(crypto::SecretBytes payload,
                 co_await vault->manager.read_secret(std::move(vault_id), std::move(secret_id)));
    // The answer is JSON text, which has to be valid UTF-8, while a stored payload can be
    // arbitrary bytes. Such a payload gives an error naming the fault instead of a broken reply.
    if (auto fault = utf8_fault(payload.span())) co_return make_error("Invalid UTF-8: " + *fault);
    // The secret passes from payload to text to answer, and each of the first two is wiped as soon
    // as the next has been made. Wiping earlier would lose the value.
    std::string text(payload.view());
    payload.wipe();
    CommandResult answer = dispatch::reply(text);
    wipe_text(text);
    co_return answer;
}

asio::awaitable<CommandResult> vault_secret_update(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto secret_id, dispatch::arg<std::string>(call, "secret_id"));
    QUORV_CO_TRY(auto value, dispatch::arg<std::string>(call, "value"));
    // As in vault_secret_create, the plain text is replaced by SecretBytes before the wait for the
    // lock.
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(value);
    wipe_text(value);
    auto vault = co_await lock_vault(*state);
    if (is_internal_vault_id(vault->manager, vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_CHECK(co_await refuse_read_only(vault->manager, vault_id));
    // Takes the new payload alone: the item's name and category are not arguments of this command.
    QUORV_CO_CHECK(
        co_await vault->manager.update_secret(std::move(vault_id), std::move(secret_id), std::move(payload)));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_secret_delete(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    QUORV_CO_TRY(auto secret_id, dispatch::arg<std::string>(call, "secret_id"));
    auto vault = co_await lock_vault(*state);
    if (is_internal_vault_id(vault->manager, vault_id)) co_return make_error(kInternalVaultRefusal);
    // Checked before the delete call, which moves both ids away.
    QUORV_CO_CHECK(co_await refuse_read_only(vault->manager, vault_id));
    QUORV_CO_CHECK(co_await vault->manager.delete_secret(std::move(vault_id), std::move(secret_id)));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_secret_list(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto vault_id, dispatch::arg<std::string>(call, "vault_id"));
    auto vault = co_await lock_vault(*state);
    if (is_internal_vault_id(vault->manager, vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_TRY(std::vector<vault::SecretMeta> list,
                 co_await vault->manager.list_secrets(std::move(vault_id)));
    // Entries with the category "folder" are stored next to the items but are not shown as such.
    // They are dropped here, so the list can be shorter than what list_secrets returned.
    std::erase_if(list, [](const vault::SecretMeta& meta) { return meta.category == "folder"; });
    co_return dispatch::reply(list);
}

// ---- stored settings and personal sync -------------------------------------------------------------

asio::awaitable<CommandResult> vault_get_settings(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    QUORV_CO_TRY(vault::AppSettings settings, co_await vault->manager.get_app_settings());
    // app_settings_json already gives finished JSON text, so it goes straight into a Reply instead
    // of through dispatch::reply.
    co_return dispatch::Reply{vault::app_settings_json(settings)};
}

asio::awaitable<CommandResult> vault_save_settings(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto settings, dispatch::arg<vault::AppSettings>(call, "settings"));
    auto vault = co_await lock_vault(*state);
    // The record is passed on as sent, without merging it with the stored one in this command.
    // vault_set_turso_config, by contrast, loads the record first and changes three fields.
    QUORV_CO_CHECK(co_await vault->manager.save_app_settings(settings));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> vault_get_personal_sync(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    // The answer always has two places, address first and token second, so the front end can read
    // it by position even if one or both are absent.
    json::array pair{optional_text(vault->manager.personal_sync_url()),
                     optional_text(vault->manager.personal_sync_token())};
    co_return reply_json(pair);
}

// Switching personal sync on moves the internal data into a vault of the cloud database service.
// Until a client for that service is part of the program, switching on is refused before anything
// is recorded, so the local internal vaults stay the ones in use; clearing the pair (or setting
// only one half of it) is recorded as asked.
asio::awaitable<CommandResult> vault_set_personal_sync(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto sync_url, dispatch::opt_arg<std::string>(call, "sync_url"));
    QUORV_CO_TRY(auto sync_token, dispatch::opt_arg<std::string>(call, "sync_token"));
    auto vault = co_await lock_vault(*state);
    // The test is for presence, not content. Both given: an error in either case, and a locked
    // identity is reported first. One or none given: the new pair is recorded, and a value left
    // out replaces the stored one as absent.
    if (sync_url && sync_token) {
        if (!vault->identity.unlocked()) co_return vault::errors::locked();
        co_return vault::errors::sync(std::string("Failed to connect to Turso: ") + kNoCloudClient);
    }
    vault->manager.set_personal_sync(std::move(sync_url), std::move(sync_token));
    // The manager holds the pair in memory; saving the identity is what stores it. A failed save
    // is answered as an error.
    QUORV_CO_CHECK(co_await vault->identity.save_identity());
    co_return dispatch::reply_null();
}

}  // namespace quorv::ipc
