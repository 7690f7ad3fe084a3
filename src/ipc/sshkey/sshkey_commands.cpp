// The key store's commands: each hands its arguments to the store and answers what it says.
#include "ipc/sshkey/commands.hpp"
#include "sshkey/key_files.hpp"
#include "sshkey/store.hpp"

namespace quorv::ipc::sshkey_cmd {

Task<std::vector<SshKeyInfo>> ssh_key_list(VaultState& vault) {
    co_return co_await sshkey::list_keys(vault.manager);
}

Task<std::optional<std::string>> ssh_key_public(VaultState& vault, KeyIdArgs& args) {
    co_return co_await sshkey::public_key_of(vault.manager, args.id);
}

Task<void> ssh_key_delete(VaultState& vault, KeyIdArgs& args) {
    co_return co_await sshkey::delete_key(vault.manager, args.id);
}

// Unlike its neighbours, this command passes on the vault's mutex and not a vault manager, so
// taking the lock is left to import_key.
Task<SshKeyInfo> ssh_key_import(state::AppState& state, ImportArgs& args) {
    co_return co_await sshkey::import_key(*state.vault_lock, args);
}

Task<SshKeyInfo> ssh_key_update(VaultState& vault, UpdateArgs& args) {
    co_return co_await sshkey::update_key(vault.manager, args);
}

// Inspecting a file needs neither the vault nor a coroutine: only the path goes in, and the result
// comes back directly.
Result<KeyFileInspection> inspect_key_file(InspectArgs& args) {
    return sshkey::inspect_key_file(args.path);
}

}  // namespace quorv::ipc::sshkey_cmd
