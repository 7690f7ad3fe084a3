// The backup commands: export the whole vault into a password-protected file, preview such a
// file, and restore from one. The export holds the vault lock while it gathers and seals and lets
// it go before it writes; the import reads its file before it takes the lock; the preview takes
// no lock at all. File work and the export key derivation run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backup/bundle.hpp"
#include "core/result.hpp"
#include "dispatch/secret_text.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::vault_cmd {

struct ExportBackupArgs {
    dispatch::SecretText export_password;
    std::string file_path;
};
BOOST_DESCRIBE_STRUCT(ExportBackupArgs, (), (export_password, file_path))

struct PreviewBackupArgs {
    std::string file_path;
    dispatch::SecretText export_password;
};
BOOST_DESCRIBE_STRUCT(PreviewBackupArgs, (), (file_path, export_password))

struct ImportBackupArgs {
    std::string file_path;
    dispatch::SecretText export_password;
    // Required, and not used: the restored identity keeps the key protection it had when saved.
    dispatch::SecretText master_password;
};
BOOST_DESCRIBE_STRUCT(ImportBackupArgs, (), (file_path, export_password, master_password))

boost::asio::awaitable<Result<void>> vault_export_backup(state::AppState& state, ExportBackupArgs& args);
boost::asio::awaitable<Result<backup::BackupPreview>> vault_preview_backup(PreviewBackupArgs& args);
boost::asio::awaitable<Result<std::string>> vault_import_backup(state::AppState& state,
                                                                ImportBackupArgs& args);

// The whole file, on the blocking pool: "Cannot read {}: {}".
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> read_backup_file(std::string path);
// Writes a temporary file beside the target and renames it over the target (owner-only mode), on
// the blocking pool; a missing folder is not created. "Cannot write {}: {}".
boost::asio::awaitable<Status> write_backup_file(std::string path, std::vector<std::uint8_t> data);

}  // namespace quorv::ipc::vault_cmd
