// The full backup import: replaces this machine's identity, key store entry and vault files by
// those of a backup file. Nothing changes before the bundle is open and its secret key checked.
// Then the manager is emptied (its open vaults hold the files being replaced), every vault is
// built in a closed temporary database beside its target, the key goes to the key store, each
// temporary file is renamed over its vault (stale "-wal", "-shm" and ".cache" removed first), and
// the identity file is written last through its own temporary file. A process that dies on the
// way leaves the old identity file in place and every vault file whole (old or new).
// The caller holds the vault lock for the whole call; the identity is loaded again at the next
// start.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "backup/bundle.hpp"
#include "backup/bundle_file.hpp"
#include "core/result.hpp"
#include "crypto/argon2.hpp"
#include "identity/records.hpp"
#include "identity/vault_state.hpp"

namespace quorv::backup {

// Points of an import at which a test may stop the process.
enum class ImportStep {
    manager_cleared,
    vaults_built,      // every temporary database is complete, nothing replaced yet
    vault_replaced,    // after each rename over a vault file
    key_stored,        // after the key store step
    identity_written,  // the new identity file is in place
};

struct ImportOptions {
    crypto::Argon2idParams kdf = kExportKdf;
    std::function<void(ImportStep)> on_step;
};

// The identity file a bundle restores (user vault references and internal vault ids included).
identity::StoredIdentity restored_identity(const ExportBundle& bundle);

// The restored user id. The failures of decrypt_backup_bundle; "Encryption error: Backup does not
// contain the secret key. Please re-export from the source machine."; "Serialization error: {}";
// "Invalid key length: expected 32, got {}"; "IO error: {}"; "Database error: {}".
boost::asio::awaitable<Result<std::string>> import_full_backup(identity::VaultState& vault,
                                                               std::span<const std::uint8_t> data,
                                                               std::string export_password,
                                                               ImportOptions options = {});

}  // namespace quorv::backup
