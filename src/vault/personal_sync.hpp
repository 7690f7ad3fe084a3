// Personal sync: the user's own data (every internal vault) kept in one vault "__personal__" of a
// cloud database. Switching it on records the database's address and token, and the first time
// copies the local internal records into the unified vault; switching it off only records the
// change. The local vault files are never changed.
//
// The copy is finished only when the unified vault's id is recorded under "__personal__" in the
// identity's internal vault ids: until then personal sync is pending (it survives a restart), the
// local internal vaults stay in use, and the copy is tried again at the next switch-on and the next
// unlock. A database that already holds this user's unified vault (another device) is adopted and
// records already there are kept; a database that holds anything else is refused untouched.
//
// Callers hold the vault lock for the whole call.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vault/manager.hpp"

namespace quorv::vault {

// "This cloud database holds another user's personal vault; personal sync stays off".
extern const char* const kForeignPersonalVault;
// "This cloud database already holds another vault; personal sync needs a database of its own".
extern const char* const kOccupiedDatabase;

// True while both the address and the token are held but no unified vault is recorded.
bool personal_sync_pending(const VaultManager& manager);

// The id a record `id` of the internal vault `name` has in the unified vault: the name, "_", then
// `id`, so that records of different internal vaults with one id (a session and its remembered
// password) stay apart there.
std::string unified_record_id(std::string_view name, std::string_view id);
// The id under which a record `id` of the internal vault `name` is kept where that name leads now:
// `unified_record_id` while the name leads to the recorded unified vault, `id` itself otherwise.
std::string internal_record_id(const VaultManager& manager, std::string_view name, std::string_view id);

// A local record the copy did not upload because the cloud vault already holds a different record
// under its id (saved there earlier, or by another device). Only its name and kind are told, never
// its content; it stays as it was in this device's local vault.
struct HeldBackRecord {
    std::string name;
    std::string kind;  // the internal vault's name without its underscores: "sessions", "settings", ...
};

// Records the address and token (each may be absent) in memory and in the identity file, then:
// both present for the first time, or while the copy is pending: copies the local internal
// records into the unified vault; both present again after a finished copy: reopens the internal
// vaults from the cloud; otherwise nothing more. "Vault is locked" leaves the pair recorded (pending).
// The answer lists the local records a copy held back (empty when there were none).
boost::asio::awaitable<Result<std::vector<HeldBackRecord>>> migrate_to_personal_sync(
    VaultManager& manager, std::optional<std::string> sync_url, std::optional<std::string> sync_token);

// Finishes a pending copy now (the manual sync); its failure is the answer.
boost::asio::awaitable<Status> finish_pending_personal_sync(VaultManager& manager);

// Run after an unlock has opened the internal vaults: finishes a pending copy. Never fails the
// unlock: a failure is logged and the local vaults stay in use; a refused database switches
// personal sync off.
boost::asio::awaitable<void> resume_pending_personal_sync(VaultManager& manager);

}  // namespace quorv::vault
