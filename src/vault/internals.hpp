// The open vaults behind the manager, for the vault store's own modules (members, sync) and their
// tests. Nothing outside src/vault includes this header (the include-layer check refuses it).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vault/manager.hpp"

namespace quorv::vault {

struct VaultInternals {
    // The open vault; null when it is not open.
    static OpenVault* open_vault(VaultManager& manager, std::string_view vault_id) {
        return manager.open_vault(vault_id);
    }

    // ---- personal sync and the cache refresh -------------------------------------------------------
    static const AccessContext& access(const VaultManager& manager) { return manager.access_; }
    static std::unordered_map<std::string, std::string>& vault_names(VaultManager& manager) {
        return manager.vault_names_;
    }
    static std::map<std::string, std::string>& internal_vault_ids(VaultManager& manager) {
        return manager.internal_vault_ids_;
    }
    static boost::asio::awaitable<Status> save_identity(VaultManager& manager) {
        return manager.save_identity();
    }
    static bool has_remote_connector(const VaultManager& manager) {
        return static_cast<bool>(manager.remote_connector_);
    }
    // The database of a cloud vault (no contact is made yet).
    static Result<std::shared_ptr<DbDatabase>> connect_remote(const VaultManager& manager,
                                                              const std::string& url,
                                                              const std::string& token) {
        return manager.connect_vault_database({}, url, token);
    }
};

}  // namespace quorv::vault
