// The folder tree of saved sessions: listing (after moving folders kept on this device into the user
// vault they name), creating, re-parenting without cycles or cross-vault nesting, and deleting.
// Each operation runs on a vault manager whose lock the caller holds for the whole call.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

using FolderIndex = std::unordered_map<std::string, Folder>;

// Folder id to folder; of two folders with one id the later wins.
FolderIndex index_folders_by_id(const std::vector<Folder>& folders);

// Whether `folder` may be placed under `parent_id`: the parent exists, lies in the same vault, and is
// neither the folder nor one of its descendants; a parent chain that loops is refused too. Gives the
// refusal sentence.
Status check_new_parent(const FolderIndex& index, const Folder& folder, const std::string& parent_id);

// Every folder (empty when locked). Fails only when `__folders__` cannot be read.
boost::asio::awaitable<Result<std::vector<Folder>>> list_folders(vault::VaultManager& manager);

boost::asio::awaitable<Result<Folder>> create_folder(vault::VaultManager& manager, std::string name,
                                                     std::optional<std::string> parent_id,
                                                     std::optional<std::string> vault_id);

// Rewrites the one folder record with its new parent (none: the top level); nothing is written when
// any test fails.
boost::asio::awaitable<Result<Folder>> update_folder_parent(vault::VaultManager& manager,
                                                            std::string folder_id,
                                                            std::optional<std::string> parent_id);

// Deletes the folder's record from the first user vault that holds it and from `__folders__`. Its
// sub-folders and sessions keep naming it.
boost::asio::awaitable<Status> delete_folder(vault::VaultManager& manager, std::string folder_id);

}  // namespace quorv::sessions
