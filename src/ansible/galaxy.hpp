// What lies inside a project folder without running Ansible: the roles under "roles", the
// collections under "collections/ansible_collections" (namespace folder, then collection folder),
// and a vault file's text as stored. Only real folders count: a symbolic link to a folder is not
// a role. Missing or unreadable folders list as empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ansible/records.hpp"
#include "core/result.hpp"

namespace quorv::ansible {

inline constexpr std::string_view kVaultReadFailed = "Failed to read vault file: ";

// The role folders (names that are UTF-8), by name in byte order, each with a null version.
std::vector<GalaxyItem> list_roles(const std::string& project_dir);

// "namespace.collection" for every collection folder (names made UTF-8 with U+FFFD where they
// are not), in byte order, each with a null version.
std::vector<GalaxyItem> list_collections(const std::string& project_dir);

// The vault file's text unchanged: "Failed to read vault file: {}" for a refused name or a read
// failure, "File not found" when the path cannot be queried.
Result<std::string> read_vault_file(const std::string& project_dir, std::string_view vault_file);

}  // namespace quorv::ansible
