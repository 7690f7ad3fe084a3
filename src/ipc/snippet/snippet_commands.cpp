// The snippet commands. The command layer holds the vault lock for the whole call; each command
// checks the locked state first and finds the vault by its name.
#include <utility>

#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/snippet/commands.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"

namespace quorv::ipc::snippet_cmd {

namespace {

constexpr std::string_view kLocked = "Vault is locked";

// Built from the same constant as the category `snippet_create` stores under, so the list's filter
// matches those records.
std::string category_text() {
    return vault::SecretCategory::custom(std::string(kSnippetCategory)).text();
}

// Only looks the id up by name; nullopt means that no snippets vault exists, and each caller
// decides what that means.
std::optional<std::string> snippets_vault_id(const vault::VaultManager& manager) {
    auto found = manager.vault_names().find(std::string(kSnippetsVault));
    if (found == manager.vault_names().end()) return std::nullopt;
    return found->second;
}

// The snippets vault, opened and its key loaded; made (private) when the store has none.
Task<std::string> usable_snippets_vault(vault::VaultManager& manager) {
    // Only `snippet_create` comes through here, so listing, updating or deleting never makes a
    // vault.
    if (auto id = snippets_vault_id(manager)) {
        (void)co_await manager.open_vault_databases(*id);
        // The result of the opening is dropped, so this step alone decides whether an existing
        // vault can be used; its error goes back to the caller.
        Status unwrapped = co_await manager.unwrap_master_dek(*id);
        if (!unwrapped.ok()) co_return std::move(unwrapped).error();
        co_return *id;
    }
    std::string name(kSnippetsVault);
    vault::VaultType private_vault{};
    auto made = co_await manager.create_vault(std::move(name), std::move(private_vault));
    if (!made) co_return std::move(made).error();
    co_return made->id;
}

}  // namespace

Task<std::vector<Snippet>> snippet_list(identity::VaultState& vault) {
    vault::VaultManager& manager = vault.manager;
    std::vector<Snippet> out;
    if (!manager.unlocked()) co_return out;
    auto id = snippets_vault_id(manager);
    // No vault is the normal state before the first snippet is created, so it gives an empty list
    // and no error.
    if (!id) co_return out;
    std::vector<std::string> categories{category_text()};
    auto read = co_await manager.read_secrets_in_categories(*id, std::move(categories));
    if (!read) co_return std::move(read).error();
    for (const vault::SecretEntry& entry : *read) {
        // An entry without a value, with invalid UTF-8 or with JSON that does not parse as a
        // snippet is skipped, so one bad record does not hide the others. With three records and
        // one unreadable, the page gets two.
        if (!entry.value) continue;
        const std::string payload(entry.value->view());
        if (!text::is_valid_utf8(payload)) continue;
        auto snippet = records::from_json<Snippet>(payload);
        if (!snippet) continue;
        out.push_back(std::move(*snippet));
    }
    co_return out;
}

Task<Snippet> snippet_create(identity::VaultState& vault, SnippetCreateArgs& args) {
    vault::VaultManager& manager = vault.manager;
    // Must come before the vault lookup, which may create a vault.
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kLocked));
    auto vault_id = co_await usable_snippets_vault(manager);
    if (!vault_id) co_return std::move(vault_id).error();
    // The new id serves both inside the payload and as the record's id. That is how a snippet the
    // page got from the list leads an update or delete back to its record.
    Snippet snippet{crypto::random_uuid_v4(), args.name, args.command, args.description, args.tags};
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(records::to_json(snippet));
    // The id and name are copied because the call consumes its arguments and `snippet` is still
    // returned afterwards.
    std::string record_id = snippet.id;
    std::string record_name = snippet.name;
    auto category = vault::SecretCategory::custom(std::string(kSnippetCategory));
    Status put = co_await manager.put_secret(std::move(*vault_id), std::move(record_id),
                                             std::move(record_name), std::move(category), std::move(payload));
    if (!put.ok()) co_return std::move(put).error();
    co_return snippet;
}

Task<Snippet> snippet_update(identity::VaultState& vault, SnippetUpdateArgs& args) {
    vault::VaultManager& manager = vault.manager;
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kLocked));
    auto id = snippets_vault_id(manager);
    if (!id) co_return make_error(Errc::not_found, "Snippets vault not found");
    // The whole snippet replaces the stored payload, so a field the page leaves out is not merged
    // from the old one. A new name travels only in this payload, which is where the list reads it;
    // the record name is not passed.
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(records::to_json(args.snippet));
    std::string record_id = args.snippet.id;
    // The store refuses an id it does not hold ("Secret not found: {}"); that sentence is passed on.
    Status updated = co_await manager.update_secret(std::move(*id), std::move(record_id), std::move(payload));
    if (!updated.ok()) co_return std::move(updated).error();
    co_return args.snippet;
}

Task<void> snippet_delete(identity::VaultState& vault, SnippetDeleteArgs& args) {
    vault::VaultManager& manager = vault.manager;
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kLocked));
    auto id = snippets_vault_id(manager);
    // With no vault there is nothing to delete, so this succeeds, whereas an update in the same
    // state answers `not_found`.
    if (!id) co_return ok_status();
    std::string record_id = args.snippetId;
    // For an id the vault does not hold, the answer is whatever the store returns.
    co_return co_await manager.delete_secret(std::move(*id), std::move(record_id));
}

}  // namespace quorv::ipc::snippet_cmd
