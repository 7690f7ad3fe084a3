#include "vault/duplicates.hpp"

#include <algorithm>

#include "vault/sync_url.hpp"

namespace quorv::vault {

boost::asio::awaitable<std::vector<std::vector<VaultInfo>>> duplicate_vaults(VaultManager& manager) {
    const std::vector<VaultInfo> list = co_await manager.list_vaults();
    const std::vector<StoredVaultRef>& refs = std::as_const(manager).user_vaults();
    std::vector<std::vector<VaultInfo>> groups;
    for (const std::vector<std::string>& ids : find_duplicates(refs)) {
        std::vector<VaultInfo> group;
        for (const std::string& id : ids) {
            auto listed =
                std::find_if(list.begin(), list.end(), [&](const VaultInfo& info) { return info.id == id; });
            if (listed != list.end()) {
                group.push_back(*listed);
                continue;
            }
            auto ref =
                std::find_if(refs.begin(), refs.end(), [&](const StoredVaultRef& r) { return r.id == id; });
            VaultInfo absent;
            absent.id = ref->id;
            absent.name = ref->name;
            absent.vaultType = ref->vault_type;
            absent.unavailable = true;
            absent.syncError = "did not connect";
            group.push_back(std::move(absent));
        }
        groups.push_back(std::move(group));
    }
    co_return groups;
}

}  // namespace quorv::vault
