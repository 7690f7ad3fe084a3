// The full backup export: the identity file's fields with the unlocked secret key, every open
// vault row for row, the sync addresses and the settings, sealed into the bytes of a backup file.
// The caller holds the vault lock for the whole call and writes the file after letting it go.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "backup/bundle.hpp"
#include "backup/bundle_file.hpp"
#include "core/result.hpp"
#include "crypto/argon2.hpp"
#include "vault/manager.hpp"

namespace quorv::backup {

// The bundle of everything the manager has open. "Vault is locked", "IO error: {}" and
// "Serialization error: {}" for the identity file, the vault reads' errors; unreadable settings
// are logged and left out.
boost::asio::awaitable<Result<ExportBundle>> collect_backup_bundle(vault::VaultManager& manager);

// The bundle, sealed (the key derivation runs on the blocking pool).
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> export_full_backup(
    vault::VaultManager& manager, std::string password, crypto::Argon2idParams kdf = kExportKdf);

}  // namespace quorv::backup
