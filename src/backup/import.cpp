/*
 * Restores a backup in two phases. import_full_backup first opens the bundle, checks the secret
 * key and the vault ids, and builds a temporary database per vault, leaving the existing vault
 * files alone. It then clears the manager's identity, offers the key to the keychain, renames the
 * databases into place, keeps the old identity file aside and writes the new record last. Nothing
 * in the second phase is rolled back, so the order of its steps matters.
 */
#include "backup/import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/wipe.hpp"
#include "crypto/encoding.hpp"
#include "identity/identity_file.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/errors.hpp"
#include "vault/file_modes.hpp"
#include "vault/manager.hpp"
#include "vault/schema.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::backup {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kImportLog = "quorv_lib::vault::manager";
// The column order here and in the two statements below must match the argument order in
// write_rows, since the placeholders are bound by position.
constexpr const char* kInsertHeader =
    "INSERT INTO vault_header (id, name, salt, user_uuid, created_at, vault_type, wrapped_master_dek) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertSecret =
    "INSERT INTO secrets (id, name, category, nonce, ciphertext, wrapped_dek, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertMember =
    "INSERT INTO vault_members (user_uuid, public_key, wrapped_master_dek, role, added_at, "
    "inviter_public_key) "
    "VALUES (?, ?, ?, ?, ?, ?)";
// The temporary database of a vault being restored, beside its target (not a ".db" name, so no
// scan of the vaults folder takes it for a vault).
constexpr const char* kRestoreSuffix = ".db.restore";

// Appends the suffix as plain text: id "a.b" with ".db" gives "a.b.db", where replace_extension()
// would cut the id to "a.db".
fs::path with_suffix(const fs::path& folder, const std::string& vault_id, std::string_view suffix) {
    return folder / (vault_id + std::string(suffix));
}

void remove_quietly(const fs::path& path) {
    // A file that does not exist is no error for fs::remove; the error code also keeps other
    // failures from throwing.
    std::error_code ec;
    fs::remove(path, ec);
}

// Removes a temporary database with its engine companions.
void remove_restore_files(const fs::path& temp) {
    // The empty companion stands for the database itself: "v1.db.restore" goes first, then
    // "v1.db.restore-journal" and the others.
    for (std::string_view companion : {"", "-journal", "-wal", "-shm"})
        remove_quietly(temp.string() + std::string(companion));
}

// Flushes a file or folder to the disk; the error of the open or the flush.
std::error_code sync_path(const fs::path& path, bool folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder. Reading rights are enough, as
    // nothing is written through this descriptor.
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno, std::system_category()};
    std::error_code ec;
    // errno is saved before close(), which may overwrite it.
    if (::fsync(fd) != 0) ec = {errno, std::system_category()};
    ::close(fd);
    return ec;
}

Result<vault::Blob> decode(std::string_view text) {
    Result<std::vector<std::uint8_t>> bytes = crypto::base64_decode(text);
    if (!bytes) return vault::errors::serialization(bytes.message());
    return std::move(bytes).value();
}

// Fills an empty database: the schema first, then the header, the secrets and the members. Runs
// inside the transaction that build_temporary opens, and returns at the first text that is not
// base64 or the first statement that fails; the caller then drops the file.
asio::awaitable<Status> write_rows(vault::DbConnection& connection, const ExportedVault& vault) {
    QUORV_CO_CHECK(co_await apply_vault_schema(connection));
    const ExportedVaultHeader& h = vault.header;
    QUORV_CO_TRY(vault::Blob salt, decode(h.salt));
    QUORV_CO_CHECK(co_await connection.execute(
        kInsertHeader, vault::params(h.id, h.name, std::move(salt), h.user_uuid, h.created_at, h.vault_type,
                                     h.wrapped_master_dek)));
    for (const ExportedSecret& s : vault.secrets) {
        QUORV_CO_TRY(vault::Blob nonce, decode(s.nonce));
        QUORV_CO_TRY(vault::Blob ciphertext, decode(s.ciphertext));
        QUORV_CO_CHECK(co_await connection.execute(
            kInsertSecret, vault::params(s.id, s.name, s.category, std::move(nonce), std::move(ciphertext),
                                         s.wrapped_dek_json, s.created_at, s.updated_at)));
    }
    for (const ExportedMember& m : vault.members) {
        QUORV_CO_TRY(vault::Blob key, decode(m.public_key));
        // An absent key is stored as NULL rather than as empty text, so a later export reads it as
        // absent again.
        vault::DbValue inviter =
            m.inviter_public_key ? vault::DbValue(*m.inviter_public_key) : vault::DbValue(std::monostate{});
        QUORV_CO_CHECK(co_await connection.execute(
            kInsertMember, vault::params(m.user_uuid, std::move(key), m.wrapped_master_dek_json, m.role,
                                         m.added_at, std::move(inviter))));
    }
    co_return ok_status();
}

// Builds the vault's temporary database and closes it. The error of the first failed step.
asio::awaitable<Status> build_temporary(const fs::path& temp, const ExportedVault& vault) {
    const std::error_code prepared = co_await runtime::run_blocking([&] {
        // Clears what an interrupted import left behind. It also settles a vault id that occurs
        // twice in a bundle: the second build deletes the first file, so the last entry wins.
        remove_restore_files(temp);
        return vault::make_private_database(temp);
    });
    if (prepared) co_return vault::errors::io(prepared.message());
    {
        // Declared before the connection and therefore destroyed after it.
        std::shared_ptr<vault::DbDatabase> database = vault::sqlite_database(temp);
        QUORV_CO_TRY(std::shared_ptr<vault::DbConnection> connection, co_await database->connect());
        // One transaction per temporary file: nothing reads it before the rename, and a failure
        // drops the whole file anyway.
        QUORV_CO_CHECK(co_await connection->execute_batch("BEGIN"));
        QUORV_CO_CHECK(co_await write_rows(*connection, vault));
        QUORV_CO_CHECK(co_await connection->execute_batch("COMMIT"));
    }  // the connection and the handle close the file here
    // Flushed before the later rename; otherwise a power loss could leave the final name on a file
    // whose contents never reached the disk.
    const std::error_code synced = co_await runtime::run_blocking([&] { return sync_path(temp, false); });
    if (synced) co_return vault::errors::io(synced.message());
    co_return ok_status();
}

// Puts a complete temporary database in the place of the vault's file.
std::error_code replace_vault_file(const fs::path& folder, const std::string& vault_id) {
    // The old companions must be gone before the new file takes the name: SQLite could otherwise
    // apply a journal or write-ahead log of the old database to the restored one.
    for (std::string_view stale : {".db-wal", ".db-shm", ".db-journal", ".cache"})
        remove_quietly(with_suffix(folder, vault_id, stale));
    std::error_code ec;
    // Both names are in one folder, so the rename replaces the old file in a single step and a
    // reader finds either the old or the new database under the ".db" name.
    fs::rename(with_suffix(folder, vault_id, kRestoreSuffix), with_suffix(folder, vault_id, ".db"), ec);
    return ec;
}

// A copy of the identity file about to be replaced, beside it as
// "vault_identity.replaced-<seconds since 1970>.json" (owner-only): the identity it held can be
// put back by hand. Nothing when there is no identity file.
Result<std::optional<fs::path>> keep_identity_aside(const fs::path& data_dir) {
    const fs::path current = data_dir / identity::kIdentityFile;
    std::error_code ec;
    if (!fs::exists(current, ec)) return std::optional<fs::path>();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    fs::path aside = data_dir / ("vault_identity.replaced-" + std::to_string(seconds.count()) + ".json");
    // Covers a second import within the same second: if "vault_identity.replaced-1700000000.json"
    // exists, the next name tried is "vault_identity.replaced-1700000000-1.json", then "-2".
    for (int n = 1; fs::exists(aside, ec); ++n)
        aside = data_dir / ("vault_identity.replaced-" + std::to_string(seconds.count()) + "-" +
                            std::to_string(n) + ".json");
    // With copy_options::none an existing target is an error, so an earlier kept copy is not
    // overwritten.
    fs::copy_file(current, aside, fs::copy_options::none, ec);
    // Each step runs only if the one before it succeeded, and ec keeps the first error. The caller
    // stops on it before the current identity file is overwritten.
    if (!ec) fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (!ec) ec = sync_path(aside, false);
    if (ec) return vault::errors::io("Cannot keep the replaced identity file: " + ec.message());
    return std::optional<fs::path>(std::move(aside));
}

void step(const ImportOptions& options, ImportStep at) {
    if (options.on_step) options.on_step(at);
}

}  // namespace

// Builds the identity record from the bundle alone, without touching the disk. The vault
// references come from the sync configuration when there is one and otherwise from the exported
// vaults; the map of internal vault ids always comes from the exported vaults.
identity::StoredIdentity restored_identity(const ExportBundle& bundle) {
    identity::StoredIdentity out;
    out.user_uuid = bundle.identity.user_uuid;
    out.salt = bundle.identity.salt;
    out.encrypted_key = bundle.identity.encrypted_key;
    out.nonce = bundle.identity.nonce;
    out.public_key = bundle.identity.public_key;
    if (bundle.sync_config) {
        out.personal_sync_url = bundle.sync_config->personal_sync_url;
        out.personal_sync_token = bundle.sync_config->personal_sync_token;
        for (const ExportedUserVault& v : bundle.sync_config->user_vaults)
            out.user_vaults.push_back(
                vault::StoredVaultRef{v.id, v.name, v.vault_type, v.sync_url, v.sync_token});
    } else {
        // The references keep the kind word of the identity file, not the vault type's JSON text.
        for (const ExportedVault& v : bundle.vaults) {
            if (v.is_internal) continue;
            // A type that cannot be parsed becomes "private" instead of failing the import.
            Result<vault::VaultType> type = vault::parse_vault_type(v.vault_type);
            std::string word = type ? std::string(type->word()) : "private";
            if (v.vault_type == "shared") word = "shared";  // a bundle that already carried the word
            out.user_vaults.push_back(
                vault::StoredVaultRef{v.vault_id, v.name, word, std::nullopt, std::nullopt});
        }
    }
    std::optional<std::string> unified;
    for (const ExportedVault& v : bundle.vaults) {
        if (!v.is_internal) continue;
        // If two internal vaults share a name, the later one wins.
        out.internal_vault_ids.insert_or_assign(v.name, v.vault_id);
        if (v.name == vault::kPersonalVaultName) unified = v.vault_id;
    }
    // Once a personal vault is present, all the known internal names point to it, replacing ids
    // collected above. With the personal name at id A and another known name at id B, both end at
    // A; without a personal vault each name keeps its own id.
    if (unified)
        for (std::string_view name : vault::kInternalVaultNames)
            out.internal_vault_ids.insert_or_assign(std::string(name), *unified);
    return out;
}

// The caller must keep the bytes behind data alive until the decryption is done, as the span does
// not own them. Returns the restored user's id.
asio::awaitable<Result<std::string>> import_full_backup(identity::VaultState& vault,
                                                        std::span<const std::uint8_t> data,
                                                        std::string export_password, ImportOptions options) {
    // Clears the password on every way out of the coroutine, early returns included.
    const WipeOnExit wipe_password(export_password);
    Result<ExportBundle> opened = co_await runtime::run_blocking(
        [&] { return decrypt_backup_bundle(data, export_password, options.kdf); });
    if (!opened) co_return std::move(opened).error();
    ExportBundle bundle = std::move(opened).value();
    // Points into the bundle, so the bundle must not be moved and its key member not reset from
    // here on. The guard below is declared after the bundle and therefore wipes the text before
    // the bundle is destroyed.
    std::string* key_text = bundle.identity.secret_key ? &*bundle.identity.secret_key : nullptr;
    struct WipeKeyText {
        std::string* text;
        ~WipeKeyText() {
            if (text) wipe(*text);
        }
    } const wipe_key_text{key_text};
    QLOG_INFO(kImportLog, "Bundle decrypted: {} vaults, sync={}", bundle.vaults.size(),
              bundle.sync_config.has_value());

    // The format lets a bundle omit the key, so its absence is found here, while the store is
    // still unchanged.
    if (!key_text)
        co_return vault::errors::encryption(
            "Backup does not contain the secret key. Please re-export from the source machine.");
    Result<crypto::SecretBytes> decoded = crypto::base64_decode_secret(*key_text);
    if (!decoded) co_return vault::errors::serialization(decoded.message());
    crypto::SecretBytes secret_key = std::move(decoded).value();
    // Valid base64 can still decode to the wrong size; a key of any length but 32 bytes is refused
    // before the store changes.
    if (secret_key.size() != 32) co_return vault::errors::invalid_key_length(32, secret_key.size());
    QLOG_INFO(kImportLog, "Secret key extracted from bundle (32 bytes)");

    // Every vault id names files in the vaults folder only; one that is not a plain file name
    // refuses the whole bundle before anything changes.
    for (const ExportedVault& v : bundle.vaults)
        if (!vault::is_valid_vault_id(v.vault_id))
            co_return vault::errors::serialization(
                "the backup names a vault id that is not a plain file name: " + v.vault_id);
    // Computed before any change to the disk, although it is written only at the very end.
    const identity::StoredIdentity record = restored_identity(bundle);
    const std::string user_uuid = record.user_uuid;

    const fs::path data_dir = vault.manager.data_dir();
    const fs::path folder = data_dir / "vaults";
    const std::error_code made =
        co_await runtime::run_blocking([&] { return vault::make_private_folder(folder); });
    if (made) co_return vault::errors::io(made.message());

    std::vector<std::string> replaced;  // vault ids in first-seen order, each once
    for (const ExportedVault& v : bundle.vaults) {
        // The id is recorded before its build, so the clean-up below also covers a file that
        // failed halfway. Ids A, B, A give the list A, B: a repeated id would make the replacing
        // loop look for a temporary file that has already been renamed.
        if (std::find(replaced.begin(), replaced.end(), v.vault_id) == replaced.end())
            replaced.push_back(v.vault_id);
        Status built = co_await build_temporary(with_suffix(folder, v.vault_id, kRestoreSuffix), v);
        if (!built) {
            // No vault file was touched yet: the temporary files go, the old vaults stay.
            co_await runtime::run_blocking([&] {
                for (const std::string& id : replaced)
                    remove_restore_files(with_suffix(folder, id, kRestoreSuffix));
            });
            co_return std::move(built).error();
        }
        QLOG_INFO(kImportLog, "Restored vault DB: {} ({}, {} secrets, {} members)", v.vault_id, v.name,
                  v.secrets.size(), v.members.size());
    }
    step(options, ImportStep::vaults_built);

    // Nothing was replaced up to here, so a failure above left the store as it was (unlocked
    // included). Open vaults hold the files that are about to be replaced.
    vault.identity.forget_identity();
    step(options, ImportStep::manager_cleared);

    // This copy shares ownership, so the keychain object stays alive during the blocking call.
    std::shared_ptr<identity::Keychain> keychain = vault.keychain;
    Status stored =
        co_await runtime::run_blocking([&] { return keychain->set_vault_key(user_uuid, secret_key.span()); });
    // The keychain call was the last use of the raw key, so it is cleared before the file work
    // starts.
    secret_key.wipe();
    // A keychain failure is only logged: the record written below carries the encrypted key, so
    // the import goes on.
    if (stored)
        QLOG_INFO(kImportLog, "Secret key stored in OS keychain for user {}", user_uuid);
    else
        QLOG_WARN(kImportLog, "Backup restored without the OS keychain ({}); the master password opens it",
                  stored.message());
    step(options, ImportStep::key_stored);

    // Starts only when all the temporary databases are complete. An error returns at once, before
    // the identity file is touched.
    for (const std::string& id : replaced) {
        const std::error_code moved =
            co_await runtime::run_blocking([&] { return replace_vault_file(folder, id); });
        if (moved) co_return vault::errors::io(moved.message());
        step(options, ImportStep::vault_replaced);
    }
    // On POSIX systems a rename lasts through a power loss only once its folder is flushed, so
    // this comes before the new identity record is written.
    co_await runtime::run_blocking([&] { return sync_path(folder, true); });

    Result<std::optional<fs::path>> aside =
        co_await runtime::run_blocking([&] { return keep_identity_aside(data_dir); });
    // Without a copy of the old identity the new one is not written, since that write would
    // replace the only record of it.
    if (!aside) co_return std::move(aside).error();
    if (*aside)
        QLOG_INFO(kImportLog, "The replaced identity file is kept as {}", (*aside)->filename().string());
    // Last, because the record refers to the restored vaults by id: their files are in place by
    // the time it names them.
    Status written = co_await runtime::run_blocking(
        [&] { return identity::write_identity_file_record(data_dir, record); });
    if (!written) co_return std::move(written).error();
    QLOG_INFO(kImportLog, "Identity file written with full sync config");
    step(options, ImportStep::identity_written);

    QLOG_INFO(kImportLog, "Backup import complete. App should restart now.");
    co_return user_uuid;
}

}  // namespace quorv::backup
