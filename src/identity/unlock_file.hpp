// The device unlock file "vault_unlock.json": the seals of the identity's device unlock methods
// (Windows Hello, security keys), each the vault key encrypted under a key only that method can
// produce again. Written indented, through "vault_unlock.json.tmp" that is flushed and renamed.
// Everything here blocks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "identity/records.hpp"

namespace quorv::identity {

inline constexpr const char* kUnlockFile = "vault_unlock.json";

// None for a file that is absent or unreadable; also none, with the warning "Ignoring an
// unreadable {}: {}", for one that does not parse.
std::optional<Unlockers> load_unlockers(const std::filesystem::path& data_dir);
// The error carries the system's description.
Status write_unlockers(const std::filesystem::path& data_dir, const Unlockers& record);
// A missing file is success.
Status delete_unlockers(const std::filesystem::path& data_dir);
// The record when it belongs to the identity in "vault_identity.json" and holds a seal: exactly
// when device unlock is on.
std::optional<Unlockers> load_unlockers_for_identity(const std::filesystem::path& data_dir);

// A fresh record: the user id, a new random fido_salt, no seals, not proven.
Unlockers new_unlockers(std::string user_id);
// Appends the seal; a biometric seal first replaces every biometric seal (at most one exists).
void add_seal(Unlockers& record, Seal seal);
std::vector<UnlockMethod> unlock_methods(const Unlockers& record);

}  // namespace quorv::identity
