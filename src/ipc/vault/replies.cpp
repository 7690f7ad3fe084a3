#include "ipc/vault/replies.hpp"

namespace quorv::ipc::vault_cmd {

ListedVault listed_vault(vault::VaultInfo info) {
    return ListedVault{std::move(info.id), std::move(info.name),      std::move(info.vaultType),
                       info.memberCount,   info.secretCount,          info.lastSync,
                       info.unavailable,   std::move(info.syncError), std::move(info.damaged)};
}

}  // namespace quorv::ipc::vault_cmd
