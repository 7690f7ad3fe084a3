// The vault cache of a synced vault: the cache file's path, the vault's cache key and, under a
// plain mutex of its own, the loaded snapshot. Reads copy what they need under the mutex; writers
// change the snapshot and rewrite the file (temporary file, flush, rename) while holding it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "crypto/shield.hpp"
#include "vault/snapshot.hpp"

namespace quorv::vault {

class VaultCache {
  public:
    VaultCache(std::filesystem::path path, crypto::CacheKey key, std::optional<Snapshot> snapshot)
        : path_(std::move(path)), key_(std::move(key)), snapshot_(std::move(snapshot)) {}

    const std::filesystem::path& path() const noexcept { return path_; }
    const crypto::CacheKey& key() const noexcept { return key_; }

    // A full copy of the loaded snapshot, or none.
    std::optional<Snapshot> clone_snapshot() const;
    // A copy of the first cached record with this id, or none.
    std::optional<CachedSecret> find_secret(std::string_view id) const;
    // Replaces the loaded snapshot (the refresh of synced vaults).
    void replace_snapshot(std::optional<Snapshot> snapshot);
    // Empties the snapshot, then deletes the cache file (a failed deletion is ignored). Blocking.
    void forget();

    // The four changes a record operation makes.
    struct Put {
        CachedSecret secret;
    };
    struct Update {
        std::string id;
        Blob nonce;
        Blob ciphertext;
        std::string wrapped_dek;
        std::int64_t updated_at = 0;
    };
    struct Delete {
        std::string id;
    };
    struct Rename {
        std::string id;
        std::string name;
        std::int64_t updated_at = 0;
    };
    using Change = std::variant<Put, Update, Delete, Rename>;

    // Applies the change to a loaded snapshot (none loaded: nothing happens), keeps the records in
    // ascending byte order of id and rewrites the file. A write failure is logged at WARN "Could not
    // save the vault cache: {}" and not returned; the snapshot in memory keeps the change. Blocking.
    void save(Change change);

  private:
    std::filesystem::path path_;
    crypto::CacheKey key_;
    mutable std::mutex mutex_;
    std::optional<Snapshot> snapshot_;
};

// The cache file of a vault: "<id>.cache" in the vaults folder.
std::filesystem::path cache_file_path(const std::filesystem::path& data_dir, std::string_view vault_id);

// Seals the snapshot and writes it through "<id>.cache.tmp", flushed and renamed over the cache
// file. "Serialization error: {}", "Encryption error: {}" or "IO error: {}"; the old file stays on
// failure. Blocking.
Status write_cache_file(const std::filesystem::path& path, const crypto::CacheKey& key,
                        const Snapshot& snapshot);

// Derives the vault's cache key from the identity secret key and reads its cache file. A missing or
// unreadable file gives an empty cache; a file that does not open is logged at WARN "Vault cache {}
// could not be read; it will be rebuilt" and removed. Nothing when the key cannot be derived. Blocking.
std::shared_ptr<VaultCache> load_vault_cache(const std::filesystem::path& data_dir,
                                             const crypto::Shielded& identity_secret,
                                             std::string_view vault_id);

}  // namespace quorv::vault
