/*
 * Finds the vault that holds a session or folder, and gathers or moves folders between the
 * internal vault and the user vaults. Names starting with two underscores mark internal vaults;
 * internal_vault_id turns such a name into an id, and the searches over user vaults skip them.
 * Record ids in an internal vault go through vault::internal_record_id, while user vaults are
 * asked with the plain id. The functions keep no state of their own: each call asks the manager
 * afresh.
 */
#include "sessions/lookup.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "logging/log.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {
// Built outside coroutine frames: GCC 12 cannot keep an initializer list across a suspension.
std::vector<std::string> folder_category() {
    return {"folder"};
}
}  // namespace

// "__folders__" gives false; "_lab", "_" and the empty name give true.
bool is_user_vault_name(std::string_view name) noexcept {
    return name.size() < 2 || name.substr(0, 2) != "__";
}

std::optional<std::string> internal_vault_id(const vault::VaultManager& manager, std::string_view name) {
    // The manager's lookup by name is asked first; the stored map answers only when that finds
    // nothing.
    if (auto open = manager.find_vault_id(name)) return open;
    const auto& stored = manager.internal_vault_ids();
    if (auto it = stored.find(std::string(name)); it != stored.end()) return it->second;
    return std::nullopt;
}

std::string record_id_in(const vault::VaultManager& manager, std::string_view name, std::string_view vault_id,
                         const std::string& id) {
    const std::optional<std::string> internal = internal_vault_id(manager, name);
    // Without an internal vault of that name, or with another vault's id, the plain id is
    // returned.
    if (internal && *internal == vault_id) return vault::internal_record_id(manager, name, id);
    return id;
}

// The id is taken by value so that it lives in the coroutine frame across suspensions; the manager
// is a reference and must outlive the call.
asio::awaitable<std::optional<std::string>> find_user_vault_with_secret(vault::VaultManager& manager,
                                                                        std::string record_id) {
    const std::vector<vault::VaultInfo> listing = co_await manager.list_vaults();
    // A vault this user can read first: a record taken from another user's shared vault has the id
    // it has there, and that vault, open but not unlocked, holds it too.
    for (const bool unlocked : {true, false}) {
        for (const vault::VaultInfo& v : listing) {
            // Each pass takes only the vaults in its own lock state. With A locked and B unlocked,
            // both holding the record, B is returned although A is listed first.
            if (!is_user_vault_name(v.name) || manager.is_vault_unlocked(v.id) != unlocked) continue;
            if (co_await manager.secret_exists(v.id, record_id)) co_return v.id;
        }
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> locate_session(vault::VaultManager& manager,
                                                           std::string session_id) {
    // The internal vault is asked with its own form of the id, the user vaults below with the id
    // as given.
    if (auto internal = internal_vault_id(manager, kSessionsVault)) {
        if (co_await manager.secret_exists(*internal,
                                           vault::internal_record_id(manager, kSessionsVault, session_id)))
            co_return internal;
    }
    co_return co_await find_user_vault_with_secret(manager, std::move(session_id));
}

// The name is only a view, so its characters must stay valid until the coroutine finishes, as
// those of the header's constants do.
asio::awaitable<Result<std::string>> ensure_internal_vault(vault::VaultManager& manager,
                                                           std::string_view name) {
    if (auto id = internal_vault_id(manager, name)) {
        (void)co_await manager.open_vault_databases(*id);
        // The result of opening the databases is dropped; an existing vault is refused only when
        // its key cannot be unwrapped.
        QUORV_CO_CHECK(co_await manager.unwrap_master_dek(*id));
        co_return *id;
    }
    QUORV_CO_TRY(
        vault::VaultInfo created,
        co_await manager.create_vault(std::string(name), vault::VaultType{vault::vault_type::Private{}}));
    co_return created.id;
}

asio::awaitable<Result<std::vector<Folder>>> read_vault_folders(vault::VaultManager& manager,
                                                                std::string vault_id) {
    QUORV_CO_TRY(std::vector<vault::SecretEntry> entries,
                 co_await manager.read_secrets_in_categories(std::move(vault_id), folder_category()));
    std::vector<Folder> folders;
    folders.reserve(entries.size());
    for (vault::SecretEntry& entry : entries) {
        if (!entry.value) continue;
        if (auto folder = read_folder_text(entry.value->view())) folders.push_back(std::move(*folder));
        // Wiped only after parsing, because the view reads this buffer; the folder owns its
        // strings and is not affected.
        entry.value->wipe();
    }
    co_return folders;
}

asio::awaitable<Result<std::vector<Folder>>> read_folders(vault::VaultManager& manager) {
    // Slots stay in place; a replaced folder leaves an empty slot, compacted at the end.
    std::vector<std::optional<Folder>> slots;
    // An id maps to a list of slots because folders of the internal vault are appended without a
    // duplicate check, so one id may hold several.
    std::unordered_map<std::string, std::vector<std::size_t>> by_id;
    const auto append = [&](Folder folder) {
        // The slot number and the id must be taken before the next line, which grows the vector
        // and moves the folder away.
        by_id[folder.id].push_back(slots.size());
        slots.emplace_back(std::move(folder));
    };
    if (auto internal = internal_vault_id(manager, kFoldersVault)) {
        QUORV_CO_TRY(std::vector<Folder> local, co_await read_vault_folders(manager, *internal));
        for (Folder& f : local) append(std::move(f));
    }
    const std::vector<vault::VaultInfo> listing = co_await manager.list_vaults();
    for (const vault::VaultInfo& v : listing) {
        if (!is_user_vault_name(v.name)) continue;
        auto folders = co_await read_vault_folders(manager, v.id);
        // A user vault that cannot be read is passed over, while a failure in the internal vault
        // above ends the whole call.
        if (!folders) continue;
        for (Folder& f : *folders) {
            // The vault the folder was found in overrides whatever its stored text says.
            f.vault_id = v.id;
            if (auto it = by_id.find(f.id); it != by_id.end()) {
                // Empties every earlier slot of this id, then forgets them so that append records
                // just the new one. Local folders A and B followed by a vault's A give the slots
                // empty, B, A, so the result is B, A: a replaced folder moves to the later place.
                for (std::size_t i : it->second) slots[i].reset();
                it->second.clear();
            }
            append(std::move(f));
        }
    }
    std::vector<Folder> out;
    out.reserve(slots.size());
    for (auto& slot : slots)
        if (slot) out.push_back(std::move(*slot));
    co_return out;
}

asio::awaitable<void> migrate_folders(vault::VaultManager& manager) {
    const auto internal = internal_vault_id(manager, kFoldersVault);
    if (!internal) co_return;
    auto entries = co_await manager.read_secrets_in_categories(*internal, folder_category());
    if (!entries) co_return;
    std::unordered_set<std::string> user_ids;
    for (const vault::VaultInfo& v : co_await manager.list_vaults())
        if (is_user_vault_name(v.name)) user_ids.insert(v.id);
    for (vault::SecretEntry& entry : *entries) {
        if (!entry.value) continue;
        auto folder = read_folder_text(entry.value->view());
        // A record that does not parse, names no vault or names one not in the listing stays where
        // it is.
        if (!folder || !folder->vault_id || !user_ids.count(*folder->vault_id)) {
            entry.value->wipe();
            continue;
        }
        const std::string target = *folder->vault_id;
        // The stored bytes are copied unchanged rather than written anew from the parsed folder.
        // The copy is filed under the folder's own id, while the deletion below uses the id the
        // record has in the internal vault.
        Status copied = co_await manager.put_secret(target, folder->id, entry.meta.name,
                                                    vault::SecretCategory::Kind::folder,
                                                    crypto::SecretBytes::copy_of(entry.value->span()));
        entry.value->wipe();
        if (!copied) {
            QLOG_WARN(kLogTarget, "Folder {} stays on this device for now: {}", folder->id, copied.message());
            continue;
        }
        // Deleting only after a successful copy means a failure never loses the folder. If the
        // deletion fails, both copies exist, and read_folders prefers the one in the user vault
        // when it can read that vault.
        if (Status removed = co_await manager.delete_secret(*internal, entry.meta.id); removed)
            QLOG_INFO(kLogTarget, "Moved folder {} into vault {}", folder->id, target);
        else
            QLOG_WARN(kLogTarget, "Folder {} copied to vault {}, local copy left: {}", folder->id, target,
                      removed.message());
    }
}

// The value abc gives Some("abc"); the text is inserted as it is, without escaping.
std::string debug_optional(const std::optional<std::string>& value) {
    if (!value) return "None";
    return fmt::format("Some(\"{}\")", *value);
}

}  // namespace quorv::sessions
