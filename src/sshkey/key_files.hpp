// Key files on disk as the key store reads them: a private key's text, the public key beside it,
// and the inspection the key picker asks for as the user types a path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "sshkey/records.hpp"

namespace quorv::sshkey {

// The whole file as UTF-8 text, or "Could not read {path}: {reason}". Only a regular file is read.
Result<std::string> read_key_file(const std::filesystem::path& path);

// The public key beside a key file (its extension replaced by "pub", or ".pub" appended), trimmed;
// none when it is missing, empty or not UTF-8.
std::optional<std::string> read_public_beside(const std::filesystem::path& key);

// What the file at `path` (a leading "~" expanded) is; reads at most a few small file prefixes.
KeyFileInspection inspect_key_file(std::string_view path);

}  // namespace quorv::sshkey
