// The identity file "vault_identity.json" on disk: existence, reading and writing of
// `StoredIdentity` (indented two spaces, every key in order, no final line break). Access tokens
// are never written in the clear (see token_guard.hpp). Writes go to a temporary file in the same
// folder that is flushed and renamed over the old one, so a crash never leaves a torn file.
// Everything here blocks; the vault identity runs it on the blocking pool.
#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "identity/records.hpp"

namespace quorv::identity {

inline constexpr const char* kIdentityFile = vault::kIdentityFileName;

std::filesystem::path identity_file_path(const std::filesystem::path& data_dir);
// True when the file system has an entry of that name (links followed); nothing is read.
bool identity_file_exists(const std::filesystem::path& data_dir);
// "IO error: {}" (a file that is not UTF-8: "stream did not contain valid UTF-8") or
// "Serialization error: {}" with the reader's sentence and position. Tokens come back plain.
Result<StoredIdentity> read_identity_file(const std::filesystem::path& data_dir);
// The file's text for `identity`, tokens protected. "Serialization error: {}".
Result<std::string> identity_file_text(const std::filesystem::path& data_dir, const StoredIdentity& identity);
// Creates the data directory when missing and replaces the file. "IO error: {}",
// "Serialization error: {}".
Status write_identity_file_record(const std::filesystem::path& data_dir, const StoredIdentity& identity);

// Reads a whole file as UTF-8 text: "IO error: {}".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace quorv::identity
