// Owner-only access to the local vault files. Record names, categories and member ids are stored
// in clear, so the `vaults` folder is 0700 and every database file (with SQLite's -journal, -wal
// and -shm companions) 0600; a folder or file found with looser modes is tightened.
#pragma once

#include <filesystem>
#include <system_error>

namespace quorv::vault {

inline constexpr std::filesystem::perms kPrivateFolderMode = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms kPrivateFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folder (and its parents) when missing and takes every access but the owner's off
// it. The error of the creation or of the mode change.
std::error_code make_private_folder(const std::filesystem::path& folder);

// Creates the database file empty with mode 0600 when it does not exist (so SQLite, which gives
// its companions the database file's mode, never makes a readable one), and takes every access but
// the owner's off the file and off companions that exist. The error of the creation or of a mode
// change.
std::error_code make_private_database(const std::filesystem::path& file);

}  // namespace quorv::vault
