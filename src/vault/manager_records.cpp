// Record operations of the vault manager: write, update, read, list, test, read by category,
// delete and rename. Payloads pass in and out in wipe-on-release buffers.
#include <fmt/format.h>

#include <algorithm>

#include "crypto/random.hpp"
#include "runtime/blocking.hpp"

#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/limits.hpp"
#include "vault/manager.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;

namespace {
// The order of the columns is the order of the parameters in put_secret. Where a row with the same
// unique key exists, REPLACE drops it and inserts this one, so its created_at becomes the time of
// this write.
constexpr const char* kInsertSecret =
    "INSERT OR REPLACE INTO secrets (id, name, category, nonce, ciphertext, wrapped_dek, created_at, "
    "updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// Leaves name, category and created_at untouched, unlike the insert above. The id is the last
// parameter.
constexpr const char* kUpdateSecret =
    "UPDATE secrets SET nonce = ?, ciphertext = ?, wrapped_dek = ?, updated_at = ? WHERE id = ?";
// read_row_payload reads these three columns by position.
constexpr const char* kReadSecret = "SELECT nonce, ciphertext, wrapped_dek FROM secrets WHERE id = ?";
// The column order is the one read_meta expects; the category query in read_secrets_in_categories
// begins with the same five.
constexpr const char* kListSecrets = "SELECT id, name, category, created_at, updated_at FROM secrets";
constexpr const char* kSecretExists = "SELECT 1 FROM secrets WHERE id = ?";
constexpr const char* kDeleteSecret = "DELETE FROM secrets WHERE id = ?";
constexpr const char* kRenameSecret = "UPDATE secrets SET name = ?, updated_at = ? WHERE id = ?";

// Copies a view or a fixed-size buffer into an owned blob, which can then be bound to a statement
// or kept in the cache.
Blob to_blob(std::span<const std::uint8_t> bytes) {
    return Blob(bytes.begin(), bytes.end());
}

// Leaves out the sealed columns, so a listing made from the cache has the same shape as one made
// by read_meta.
SecretMeta meta_of(const CachedSecret& c) {
    return {c.id, c.name, c.category, c.created_at, c.updated_at};
}

// Pairs each record's metadata with its decrypted payload: one batch under one opening of the
// master key, run on the blocking pool (thousands of records take milliseconds of cipher work,
// too long to hold a runtime worker).
asio::awaitable<std::vector<SecretEntry>> decrypt_entries(const crypto::Shielded& key,
                                                          std::vector<SecretMeta> metas,
                                                          std::span<const StoredRecordView> stored) {
    // The lambda refers to `key` and `stored`, and `stored` to buffers of the caller. Both stay
    // valid because the caller is suspended on this coroutine until the batch is done.
    std::vector<Result<crypto::SecretBytes>> values =
        co_await runtime::run_blocking([&] { return decrypt_records(key, stored); });
    std::vector<SecretEntry> out;
    out.reserve(metas.size());
    // Pairs by index, so `metas` and `stored` must have been filled in step, with one result for
    // each view. A record that failed to decrypt keeps its error in its own entry and does not
    // fail the batch.
    for (std::size_t i = 0; i < metas.size(); ++i) out.push_back({std::move(metas[i]), std::move(values[i])});
    co_return out;
}

// Stops at the first column that cannot be read as its type and returns that error.
Result<SecretMeta> read_meta(const DbRow& row) {
    SecretMeta m;
    QUORV_TRY(m.id, row.text(0));
    QUORV_TRY(m.name, row.text(1));
    QUORV_TRY(m.category, row.text(2));
    QUORV_TRY(m.created_at, row.int64(3));
    QUORV_TRY(m.updated_at, row.int64(4));
    return m;
}

// The payload of a row of "SELECT nonce, ciphertext, wrapped_dek ...".
Result<crypto::SecretBytes> read_row_payload(const crypto::Shielded& master_key, const DbRow& row) {
    QUORV_TRY(auto nonce, row.blob_view(0));
    QUORV_TRY(auto ciphertext, row.blob_view(1));
    QUORV_TRY(auto wrapped, row.text_view(2));
    return decrypt_record(master_key, nonce, ciphertext, wrapped);
}

// A payload sealed under the vault's master key, in its stored columns. The payload is wiped.
struct SealedColumns {
    // Belongs to this one ciphertext; the three fields come from a single encryption and must be
    // stored together.
    Blob nonce;
    Blob ciphertext;
    // The record's wrapped key as JSON text, the form in which decrypt_record takes it back.
    std::string wrapped_dek;
};

Result<SealedColumns> seal_payload(const OpenVault& vault, const std::string& vault_id,
                                   crypto::SecretBytes& payload) {
    // Makes an open but locked vault fail before any encryption or database work.
    if (!vault.master_key) return errors::vault_not_unlocked(vault_id);
    QUORV_TRY(EncryptedRecord record, encrypt_record(*vault.master_key, payload.span()));
    // The clear bytes go as soon as the sealed form exists, so they do not stay in memory during
    // the database write that follows.
    payload.wipe();
    return SealedColumns{to_blob(record.nonce), std::move(record.ciphertext),
                         wrapped_dek_json(record.wrapped_dek)};
}
}  // namespace

// Seals first, writes to the database, and changes the cache only after the write has succeeded,
// so the cache never shows a record that the database refused. A failed write returns before the
// cache is touched.
asio::awaitable<Status> VaultManager::put_secret(std::string vault_id, std::string id, std::string name,
                                                 SecretCategory category, crypto::SecretBytes payload) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    QUORV_CO_TRY(SealedColumns sealed, seal_payload(*vault, vault_id, payload));
    const std::int64_t now = now_seconds();
    std::string category_text = category.text();
    std::optional<CachedSecret> cached;
    // The cache entry is copied here because the statement's parameters below take the originals
    // by move.
    if (vault->cache)
        cached = CachedSecret{id,  name, category_text, sealed.nonce, sealed.ciphertext, sealed.wrapped_dek,
                              now, now};
    QUORV_CO_CHECK(co_await vault_conn_write(
        *vault, access_, kInsertSecret,
        params(std::move(id), std::move(name), std::move(category_text), std::move(sealed.nonce),
               std::move(sealed.ciphertext), std::move(sealed.wrapped_dek), now, now)));
    if (cached) {
        VaultCache::Change change = VaultCache::Put{std::move(*cached)};
        co_await save_cache(vault->cache, change);
    }
    co_return ok_status();
}

asio::awaitable<Result<std::string>> VaultManager::create_secret(std::string vault_id, std::string name,
                                                                 SecretCategory category,
                                                                 crypto::SecretBytes payload) {
    // A new name is checked where it is entered; records copied or synced keep theirs.
    QUORV_CO_CHECK(check_length("Item name", name, kMaxNameChars));
    // The id is passed to put_secret as a copy, since it is also the return value.
    std::string id = crypto::random_uuid_v4();
    QUORV_CO_CHECK(co_await put_secret(std::move(vault_id), id, std::move(name), std::move(category),
                                       std::move(payload)));
    co_return id;
}

asio::awaitable<Status> VaultManager::update_secret(std::string vault_id, std::string id,
                                                    crypto::SecretBytes payload) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    QUORV_CO_TRY(SealedColumns sealed, seal_payload(*vault, vault_id, payload));
    const std::int64_t now = now_seconds();
    std::optional<VaultCache::Update> change;
    // Copied before the sealed columns are moved into the parameters, and applied only if the
    // database reports a changed row.
    if (vault->cache)
        change = VaultCache::Update{id, sealed.nonce, sealed.ciphertext, sealed.wrapped_dek, now};
    QUORV_CO_TRY(std::uint64_t changed,
                 co_await vault_conn_write(*vault, access_, kUpdateSecret,
                                           params(std::move(sealed.nonce), std::move(sealed.ciphertext),
                                                  std::move(sealed.wrapped_dek), now, id)));
    // An update that found no record is reported, not passed off as a success.
    if (changed == 0) co_return errors::secret_not_found(id);
    // Reached only when a row was changed, so the cache does not get an update for a record that
    // the database lacks.
    if (change) {
        VaultCache::Change update = std::move(*change);
        co_await save_cache(vault->cache, update);
    }
    co_return ok_status();
}

asio::awaitable<Result<crypto::SecretBytes>> VaultManager::read_secret(std::string vault_id, std::string id) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    if (!vault->master_key) co_return errors::vault_not_unlocked(vault_id);
    if (vault->cache) {
        // A hit is answered from memory with no request. A miss proves nothing, as the cache can
        // lag behind the database, so the query below still runs.
        if (auto cached = vault->cache->find_secret(id))
            co_return decrypt_record(*vault->master_key, cached->nonce, cached->ciphertext,
                                     cached->wrapped_dek);
    }
    // The master key is opened, used and wiped with the row, in the step that read it: no opened
    // copy of a key lives across a wait. A key that went meanwhile is not used.
    std::optional<Result<crypto::SecretBytes>> value;
    // Called with the rows inside the read. No row leaves `value` empty, which later becomes the
    // not-found error; a locked vault or a failed decryption fills it with an error of its own, so
    // the cases stay apart.
    const auto decrypt_row = [&](const DbRows& rows) {
        if (rows.empty()) return;
        // The cast to void lets the assignment and the early return share one statement in a
        // lambda that returns nothing.
        if (!vault->master_key) return void(value = errors::vault_not_unlocked(vault_id));
        value = read_row_payload(*vault->master_key, rows[0]);
    };
    // This covers failures of the read itself; errors from decrypting arrive through `value`.
    QUORV_CO_CHECK(co_await vault_conn_read_with(*vault, access_, kReadSecret, params(id), decrypt_row));
    if (!value) co_return errors::secret_not_found(id);
    co_return std::move(*value);
}

// Needs no master key, since only metadata is read. A snapshot answers the whole listing, even an
// empty one; without it the rows come from the database, and a single unreadable row fails the
// listing.
asio::awaitable<Result<std::vector<SecretMeta>>> VaultManager::list_secrets(std::string vault_id) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    std::vector<SecretMeta> out;
    if (vault->cache) {
        if (auto snapshot = vault->cache->clone_snapshot()) {
            for (const CachedSecret& c : snapshot->secrets) out.push_back(meta_of(c));
            co_return out;
        }
    }
    QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(*vault, access_, kListSecrets));
    out.reserve(rows.size());
    for (const DbRow& row : rows) {
        QUORV_CO_TRY(SecretMeta meta, read_meta(row));
        out.push_back(std::move(meta));
    }
    co_return out;
}

// Answers false for a vault that is not open, a failed connection and a failed query alike, so
// false means "not confirmed" rather than "certainly absent".
asio::awaitable<bool> VaultManager::secret_exists(std::string vault_id, std::string id) {
    OpenVault* vault = open_vault(vault_id);
    if (!vault) co_return false;
    // Only a hit is trusted. A record that the cache does not hold may still be in the database,
    // so a miss goes on to the query.
    if (vault->cache && vault->cache->find_secret(id)) co_return true;
    auto connection = co_await get_vault_connection(*vault, access_);
    if (!connection) co_return false;
    auto rows =
        co_await run_bounded(vault->remote(), access_, (*connection)->query(kSecretExists, params(id)));
    co_return rows && !rows->empty();
}

asio::awaitable<Result<std::vector<SecretEntry>>> VaultManager::read_secrets_in_categories(
    std::string vault_id, std::vector<std::string> categories) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    if (!vault->master_key) co_return errors::vault_not_unlocked(vault_id);
    // Returns before any SQL is built, so the IN list below has at least one marker.
    if (categories.empty()) co_return std::vector<SecretEntry>{};
    const crypto::Shielded& key = *vault->master_key;
    if (vault->cache) {
        if (auto snapshot = vault->cache->clone_snapshot()) {
            std::vector<SecretMeta> metas;
            std::vector<StoredRecordView> stored;
            for (const CachedSecret& c : snapshot->secrets) {
                if (std::find(categories.begin(), categories.end(), c.category) == categories.end()) continue;
                metas.push_back(meta_of(c));
                // Holds views of the cached record's buffers, not copies. `snapshot` has to stay
                // in scope until the decryption awaited below has finished.
                stored.push_back({c.nonce, c.ciphertext, c.wrapped_dek});
            }
            co_return co_await decrypt_entries(key, std::move(metas), stored);
        }
    }
    std::string sql =
        "SELECT id, name, category, created_at, updated_at, nonce, ciphertext, wrapped_dek              FROM "
        "secrets "
        "WHERE category IN (";
    DbParams params;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // One marker for each category: three categories give "IN (?, ?, ?)". The texts are bound
        // as parameters and never become part of the statement.
        sql += i ? ", ?" : "?";
        params.emplace_back(categories[i]);
    }
    sql += ")";
    QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(*vault, access_, std::move(sql), std::move(params)));
    std::vector<SecretMeta> metas;
    std::vector<StoredRecordView> stored;  // views into `rows`
    metas.reserve(rows.size());
    stored.reserve(rows.size());
    for (const DbRow& row : rows) {
        // Columns 0 to 4 are the metadata, 5 to 7 the sealed payload. A column that cannot be read
        // fails the whole call, whereas a payload that cannot be decrypted only marks its own
        // entry.
        QUORV_CO_TRY(SecretMeta meta, read_meta(row));
        QUORV_CO_TRY(auto nonce, row.blob_view(5));
        QUORV_CO_TRY(auto ciphertext, row.blob_view(6));
        QUORV_CO_TRY(auto wrapped, row.text_view(7));
        // Pushed only after all columns of the row were read, which keeps both vectors the same
        // length for decrypt_entries.
        metas.push_back(std::move(meta));
        stored.push_back({nonce, ciphertext, wrapped});
    }
    co_return co_await decrypt_entries(key, std::move(metas), stored);
}

// The number of deleted rows is not looked at, so deleting an id that is already gone succeeds.
// The cache entry is removed after the database row, and stays if the delete fails.
asio::awaitable<Status> VaultManager::delete_secret(std::string vault_id, std::string id) {
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    QUORV_CO_CHECK(co_await vault_conn_write(*vault, access_, kDeleteSecret, params(id)));
    if (vault->cache) {
        // The id can be moved now because the statement above was given a copy.
        VaultCache::Change change = VaultCache::Delete{std::move(id)};
        co_await save_cache(vault->cache, change);
    }
    co_return ok_status();
}

asio::awaitable<Status> VaultManager::rename_secret(std::string vault_id, std::string id,
                                                    std::string new_name) {
    // Applies the same length limit as create_secret, before the vault is even looked up.
    QUORV_CO_CHECK(check_length("Item name", new_name, kMaxNameChars));
    QUORV_CO_TRY(OpenVault * vault, find_open(vault_id));
    // One timestamp is used for the row and the cache entry, so both report the same updated_at.
    const std::int64_t now = now_seconds();
    // Changes only the name and the time. The sealed columns stay as they are, so a rename needs
    // no master key and works on an open vault that is locked.
    QUORV_CO_CHECK(co_await vault_conn_write(*vault, access_, kRenameSecret, params(new_name, now, id)));
    if (vault->cache) {
        VaultCache::Change change = VaultCache::Rename{std::move(id), std::move(new_name), now};
        co_await save_cache(vault->cache, change);
    }
    co_return ok_status();
}

}  // namespace quorv::vault
