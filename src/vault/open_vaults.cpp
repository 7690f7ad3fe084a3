#include "vault/open_vaults.hpp"

#include "vault/internals.hpp"

namespace quorv::vault {

boost::asio::awaitable<Status> read_open_vaults(VaultManager& manager, OpenVaultReader read) {
    for (const std::string& vault_id : manager.open_vault_ids()) {
        OpenVault* open = VaultInternals::open_vault(manager, vault_id);
        if (!open) continue;
        Status done = co_await read(vault_id, *open);
        if (!done) co_return done;
    }
    co_return ok_status();
}

}  // namespace quorv::vault
