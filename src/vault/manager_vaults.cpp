// Opening, listing, creating, closing and removing vaults.
#include <algorithm>
#include <system_error>

#include "crypto/random.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/file_modes.hpp"
#include "vault/limits.hpp"
#include "vault/manager.hpp"
#include "vault/manager_detail.hpp"
#include "vault/schema.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

namespace {
// header_from_row reads these columns by position, 0 for id up to 5 for vault_type, so the order
// here and the indexes there must change together.
constexpr const char* kHeaderQuery =
    "SELECT id, name, salt, user_uuid, created_at, vault_type FROM vault_header LIMIT 1";
constexpr const char* kCountQuery = "SELECT COUNT(*) FROM secrets";
// Whether a database already holds a vault: the header row every vault has.
constexpr const char* kAnyHeaderQuery = "SELECT 1 FROM vault_header LIMIT 1";
constexpr const char* kDatabaseTaken =
    "This cloud database already holds a vault; each vault needs a cloud database of its own. Create a "
    "new database for this vault, or open the vault that is there";
// The seven columns match the argument order of params() in create_vault. The wrapped key is
// written here but is not among the columns kHeaderQuery reads.
constexpr const char* kInsertHeader =
    "INSERT INTO vault_header (id, name, salt, user_uuid, created_at, vault_type, wrapped_master_dek) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// No row counts as zero. A negative number is raised to 0 before the cast, because -1 turned into
// an unsigned 64-bit value would read as 18446744073709551615.
Result<std::uint64_t> read_count(const DbRows& rows) {
    if (rows.empty()) return std::uint64_t{0};
    QUORV_TRY(std::int64_t n, rows[0].int64(0));
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, n));
}

// Fills in what the header alone can tell. secretCount is left for the caller, which has to get it
// from a query or a snapshot.
VaultInfo summary(const std::string& id, const VaultHeader& header) {
    VaultInfo info;
    info.id = id;
    info.name = header.name;
    info.vaultType = std::string(header.vault_type.word());
    info.memberCount = header.vault_type.member_count();
    return info;
}

// A count that failed leaves the vault listed as unavailable, with the text shown to the user.
void mark_unavailable(VaultInfo& info, const Error& error, const char* message) {
    const std::string shown = errors::friendly_sync_error(error.message);
    // The message is a format string chosen at run time, so the compiler does not check it; it
    // must contain one {} for the shown text.
    QLOG_WARN(kTarget, fmt::runtime(message), shown).field("vault", info.name);
    info.secretCount = 0;
    info.unavailable = true;
    info.syncError = shown;
}

// Turns a kHeaderQuery row into a header, stopping at the first column that has the wrong type.
// The salt length and the vault type are checked here too, so a header that comes back has a salt
// of kKeySize bytes and a type that parsed.
Result<VaultHeader> header_from_row(const DbRow& row) {
    VaultHeader h;
    QUORV_TRY(h.id, row.text(0));
    QUORV_TRY(h.name, row.text(1));
    QUORV_TRY(h.salt, row.blob(2));
    QUORV_TRY(h.user_uuid, row.text(3));
    QUORV_TRY(h.created_at, row.int64(4));
    QUORV_TRY(std::string type, row.text(5));
    if (h.salt.size() != kKeySize) return errors::invalid_key_length(kKeySize, h.salt.size());
    QUORV_TRY(h.vault_type, parse_vault_type(type));
    return h;
}

Result<VaultHeader> header_from_cache(const CachedHeader& c) {
    // The empty braces hold the place of vault_type, which sits between user_uuid and salt; it is
    // filled in below once the cached JSON has parsed.
    VaultHeader h{c.id, c.name, c.user_uuid, {}, c.salt, c.created_at};
    if (h.salt.size() != kKeySize) return errors::invalid_key_length(kKeySize, h.salt.size());
    QUORV_TRY(h.vault_type, parse_vault_type(c.vault_type_json));
    return h;
}

// Best effort: the error code is overwritten on each round and not read, and a file that does not
// exist is no error to remove().
void remove_database_files(const std::filesystem::path& db_path) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path p = db_path;
        // += appends to the file name without a separator, so "x.db" becomes "x.db-wal"; /= would
        // name an entry inside a folder "x.db".
        p += suffix;
        std::filesystem::remove(p, ec);
    }
}
}  // namespace

// Connects, reads the header, finds the secret count, and only then enters the vault in the maps,
// so a failed open registers nothing. The vault is registered without a master key, so its secrets
// stay locked. With a usable cache snapshot the header and count come from there instead of from
// queries.
asio::awaitable<Result<VaultInfo>> VaultManager::open_vault_databases(std::string id,
                                                                      std::optional<std::string> url,
                                                                      std::optional<std::string> token) {
    // Opening twice is harmless to the open vault: the new url and token are ignored and the
    // connection is kept. The summary returned here carries no secret count.
    if (OpenVault* open = open_vault(id)) co_return summary(id, open->header);
    // The id becomes part of a file name on the next line, so it has to be checked before the path
    // is built.
    if (!is_valid_vault_id(id)) co_return errors::vault_not_found(id);
    const std::filesystem::path path = data_dir_ / "vaults" / (id + ".db");
    // Both values are needed for a cloud vault. With only one of them the vault is opened as a
    // local file, and neither is passed to connect_vault_database.
    const bool remote = url && token;
    if (!remote) {
        // File system calls may block, so they run through run_blocking. Capturing path by
        // reference works because this coroutine waits for the result and keeps path alive
        // meanwhile.
        const bool found = co_await runtime::run_blocking([&path] {
            std::error_code ec;
            // With an error code passed in, exists() answers false when the check itself fails, so
            // a path that cannot be examined is also reported as not found.
            if (!std::filesystem::exists(path, ec)) return false;
            // A folder left readable by others (an older version, a copied data folder) is tightened.
            make_private_folder(path.parent_path());
            return true;
        });
        if (!found) co_return errors::vault_not_found(id);
    }
    // A local file that is there but cannot be read as a vault is named as damaged, with what can
    // be done; nothing here writes to it.
    auto damaged = [&](const Error& error) -> Error {
        // Errors of a cloud vault, and local errors of another kind such as a missing table, pass
        // through unchanged.
        if (remote || !errors::is(error, errors::Code::damaged_database)) return error;
        std::string_view detail = error.message;
        // The prefix is 16 characters long, counting its final space: "Database error: malformed"
        // is passed on as "malformed". The number must follow any change to the text.
        if (detail.starts_with("Database error: ")) detail.remove_prefix(16);
        return errors::damaged_vault(path.string(), detail);
    };
    QUORV_CO_TRY(std::shared_ptr<DbDatabase> database,
                 connect_vault_database(path, remote ? url : std::nullopt, remote ? token : std::nullopt));
    Result<std::shared_ptr<DbConnection>> connected =
        co_await run_bounded(remote, access_, database->connect());
    if (!connected) co_return damaged(connected.error());
    std::shared_ptr<DbConnection> connection = std::move(connected).value();

    std::shared_ptr<VaultCache> cache;
    std::optional<Snapshot> snapshot;
    // Only cloud vaults have their cache read; a local one goes straight to the queries below.
    if (remote) {
        cache = co_await read_vault_cache(id);
        if (cache) snapshot = cache->clone_snapshot();
    }

    VaultHeader header;
    std::optional<std::uint64_t> cached_count;
    // The count from the snapshot is as old as the snapshot. A cached header that does not parse
    // ends the open with its error; the database is not asked instead.
    if (snapshot) {
        QUORV_CO_TRY(header, header_from_cache(snapshot->header));
        cached_count = snapshot->secrets.size();
    } else {
        Result<DbRows> rows =
            co_await run_bounded(remote, access_, connection->query(kHeaderQuery, DbParams()));
        // A database without the header table holds no vault at all, like one without the row.
        if (!rows && errors::is(rows.error(), errors::Code::missing_table))
            co_return errors::vault_not_found(id);
        if (!rows) co_return damaged(rows.error());
        if (rows->empty()) co_return errors::vault_not_found(id);
        // A local header that cannot be read is reported as damage to the file at path, while a
        // cloud one keeps its own error.
        Result<VaultHeader> read = header_from_row((*rows)[0]);
        if (!read && !remote)
            co_return errors::damaged_vault(path.string(), "its header cannot be read: " + read.message());
        if (!read) co_return std::move(read).error();
        header = std::move(read).value();
    }

    // The summary copies what it needs now, because header is moved into the OpenVault further
    // down.
    VaultInfo info = summary(id, header);
    if (cached_count) {
        info.secretCount = *cached_count;
    } else {
        Result<DbRows> rows =
            co_await run_bounded(remote, access_, connection->query(kCountQuery, DbParams()));
        Result<std::uint64_t> count =
            rows ? read_count(*rows) : Result<std::uint64_t>(std::move(rows).error());
        // A failed count does not fail the open: the header has been read, so the vault is still
        // registered and is returned marked as unavailable.
        if (count)
            info.secretCount = *count;
        else
            mark_unavailable(info, count.error(), "vault unavailable on open: {}");
    }

    // Must come before header is moved from. Assigning through [] means that a second vault with
    // the same name takes over the name, while both stay reachable by id.
    vault_names_[header.name] = id;
    unopened_.erase(id);
    auto vault = std::make_unique<OpenVault>(std::move(database), std::move(header), std::move(connection),
                                             clock_->steady_now());
    vault->sync_url = std::move(url);
    vault->sync_token = std::move(token);
    vault->cache = std::move(cache);
    vaults_[id] = std::move(vault);
    co_return info;
}

// Covers only vaults that are open, leaving out internal ones. The counts are queried one after
// another, and a vault whose count fails stays in the list as unavailable instead of ending it.
asio::awaitable<std::vector<VaultInfo>> VaultManager::list_vaults() {
    std::vector<VaultInfo> list;
    for (auto& [id, vault] : vaults_) {
        if (detail::is_internal_name(vault->header.name)) continue;
        VaultInfo info = summary(id, vault->header);
        Result<DbRows> rows = co_await vault_conn_read(*vault, access_, kCountQuery);
        Result<std::uint64_t> count =
            rows ? read_count(*rows) : Result<std::uint64_t>(std::move(rows).error());
        if (count)
            info.secretCount = *count;
        else
            mark_unavailable(info, count.error(), "vault unavailable while listing: {}");
        list.push_back(std::move(info));
    }
    co_return list;
}

// Makes the id, salt and master key, stores the wrapped key with the header, and registers the
// vault only once the database is complete. Needs the key-encryption key and the user's identity
// to be present.
asio::awaitable<Result<VaultInfo>> VaultManager::create_vault(std::string name, VaultType type,
                                                              std::optional<std::string> url,
                                                              std::optional<std::string> token) {
    if (!kek_) co_return errors::locked();
    if (!user_uuid_) co_return errors::identity_not_initialized();
    QUORV_CO_CHECK(check_length("Vault name", name, kMaxNameChars));
    const std::string owner = *user_uuid_;
    const std::string id = crypto::random_uuid_v4();
    const Blob salt = crypto::random_bytes(kKeySize);
    crypto::Shielded master_key = crypto::Shielded::generate();
    // Wrapping comes before any folder or database is touched, so a failure here leaves nothing to
    // undo.
    QUORV_CO_TRY(WrappedDek wrapped, wrap_dek(*kek_, master_key));
    const std::int64_t created_at = now_seconds();

    const std::filesystem::path folder = data_dir_ / "vaults";
    Status made = co_await runtime::run_blocking([&]() -> Status {
        // make_private_folder returns an error code that tests true on failure; an empty Status
        // stands for success.
        if (std::error_code ec = make_private_folder(folder)) return errors::io(ec.message());
        return {};
    });
    QUORV_CO_CHECK(made);
    const std::filesystem::path path = folder / (id + ".db");
    const bool remote = url && token;
    std::shared_ptr<VaultCache> cache;
    if (remote) cache = co_await read_vault_cache(id);
    QUORV_CO_TRY(std::shared_ptr<DbDatabase> database,
                 connect_vault_database(path, remote ? url : std::nullopt, remote ? token : std::nullopt));

    VaultHeader header{id, name, owner, type, salt, created_at};
    // Gathers the steps that share one cleanup, so that any early return among them lands in the
    // single check below. The lambda captures by reference and is itself a coroutine, so it must
    // be awaited while its locals and the build object are alive, as is done here.
    auto build = [&]() -> asio::awaitable<Result<std::shared_ptr<DbConnection>>> {
        QUORV_CO_TRY(std::shared_ptr<DbConnection> c,
                     co_await run_bounded(remote, access_, database->connect()));
        if (remote) {
            // The store reads one header per database: a second vault there would be read as the
            // first by whoever opens it (an invitee joining the second joined the first).
            Result<DbRows> header =
                co_await run_bounded(remote, access_, c->query(kAnyHeaderQuery, DbParams()));
            // A missing table is the expected answer from a new cloud database and lets the build
            // go on. Any other error stops it, because it leaves open whether a vault is already
            // there.
            if (!header && !errors::is(header.error(), errors::Code::missing_table))
                co_return std::move(header).error();
            if (header && !header->empty()) co_return make_error(kDatabaseTaken);
        }
        // The schema has to exist before the header row can be inserted.
        QUORV_CO_CHECK(co_await run_bounded(remote, access_, apply_vault_schema(*c)));
        QUORV_CO_CHECK(co_await run_bounded(
            remote, access_,
            c->execute(kInsertHeader, params(id, name, salt, owner, created_at, vault_type_json(type),
                                             wrapped_dek_json(wrapped)))));
        co_return c;
    };
    Result<std::shared_ptr<DbConnection>> connection = co_await build();
    if (!connection) {
        // A local vault left half-made (schema without header) is removed again.
        if (!remote) {
            // Drops this function's hold on the database before its files are deleted; some
            // systems refuse to delete a file that is still open.
            database.reset();
            co_await runtime::run_blocking([&] { remove_database_files(path); });
        }
        co_return std::move(connection).error();
    }

    vault_names_[name] = id;
    auto vault = std::make_unique<OpenVault>(std::move(database), std::move(header),
                                             std::move(connection).value(), clock_->steady_now());
    // Unlike a vault from open_vault_databases, a new one has its key at once and can be used
    // without unlocking.
    vault->master_key = std::move(master_key);
    vault->sync_url = url;
    vault->sync_token = token;
    vault->cache = std::move(cache);
    vaults_[id] = std::move(vault);

    // Internal vaults are not entered in user_vaults_. When saving the identity fails, the vault
    // stays open and listed in memory, and the failure is only logged.
    if (!detail::is_internal_name(name)) {
        QLOG_INFO(kTarget, "Saving user vault {} to identity for persistence", name);
        user_vaults_.push_back(StoredVaultRef{id, name, std::string(type.word()), url, token});
        if (Status saved = co_await save_identity(); !saved)
            QLOG_WARN(kTarget, "Failed to persist user vault: {}", saved.message());
    }
    VaultInfo info;
    info.id = id;
    info.name = name;
    info.vaultType = std::string(type.word());
    info.memberCount = type.member_count();
    co_return info;
}

// Forgets an open vault and any names that point to its id; the files and the entry in
// user_vaults_ stay. If the vault is not open, nothing changes, not even the name map.
void VaultManager::close_vault(std::string_view vault_id) {
    auto it = vaults_.find(std::string(vault_id));
    if (it == vaults_.end()) return;
    std::erase_if(vault_names_, [&](const auto& entry) { return entry.second == vault_id; });
    vaults_.erase(it);
}

// Closes the vault first, so that the manager's own database objects are gone before the file is
// deleted. The lists are updated and saved next, and a failed save does not keep the files from
// being removed. Only local files are deleted here, not the contents of a cloud database.
asio::awaitable<Status> VaultManager::remove_user_vault(std::string vault_id) {
    close_vault(vault_id);
    std::erase_if(user_vaults_, [&](const StoredVaultRef& ref) { return ref.id == vault_id; });
    unopened_.erase(vault_id);
    if (Status saved = co_await save_identity(); !saved)
        QLOG_WARN(kTarget, "Failed to persist user vault removal: {}", saved.message());
    // An id that is not valid is dropped from the lists but must not become a path; that still
    // counts as success.
    if (!is_valid_vault_id(vault_id)) co_return ok_status();
    const std::filesystem::path folder = data_dir_ / "vaults";
    co_return co_await runtime::run_blocking([&]() -> Status {
        std::error_code ec;
        const std::filesystem::path db = folder / (vault_id + ".db");
        if (std::filesystem::exists(db, ec)) {
            // remove() also returns false, with no error code, when the file vanished after the
            // exists() check; the fixed text covers that case. A database that was absent from the
            // start is no error.
            if (!std::filesystem::remove(db, ec) || ec)
                return errors::io(ec ? ec.message() : "the file was not removed");
        }
        // Reached only when the database file is gone. The outcome is not checked, so a missing or
        // stuck cache file does not turn the removal into a failure.
        std::filesystem::remove(folder / (vault_id + ".cache"), ec);
        return {};
    });
}

}  // namespace quorv::vault
