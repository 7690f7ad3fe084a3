// The vault store's share of the identity file "vault_identity.json": writing back the user
// vaults, the internal vault ids and the personal sync settings that the manager holds, keeping
// every other field (the identity's keys and salt) as the file has them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vault/vault_records.hpp"

namespace quorv::vault {

inline constexpr const char* kIdentityFileName = "vault_identity.json";

struct IdentityVaultState {
    std::vector<StoredVaultRef> user_vaults;
    std::map<std::string, std::string> internal_vault_ids;
    std::optional<std::string> personal_sync_url;
    std::optional<std::string> personal_sync_token;
};

// Without an identity file, or when its salt is not 32 bytes of base64, nothing is written and the
// result is success. A file that cannot be read is "IO error: {}", one that is not an identity
// "Serialization error: {}". The new file (indented by two spaces) goes through a temporary file,
// flushed and renamed. Blocking.
Status save_identity_file(const std::filesystem::path& data_dir, const IdentityVaultState& state);

}  // namespace quorv::vault
