/*
 * Keeps a vault's snapshot in memory together with a sealed copy on disk. load_vault_cache derives
 * the key, opens the file if there is one and builds the VaultCache; later changes go through
 * save, which edits the snapshot and rewrites the whole file. The mutex guards the snapshot, and
 * readers receive copies. A file that cannot be opened is removed, leaving a cache without a
 * snapshot, and save does nothing until replace_snapshot supplies one.
 */
#include "vault/cache.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/atomic_file.hpp"
#include "logging/log.hpp"
#include "vault/errors.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace {
constexpr const char* kCacheTarget = "quorv_lib::vault::cache";

// Moves the values out of the change, so it must not be used afterwards.
void apply(Snapshot& s, VaultCache::Change& change) {
    auto& list = s.secrets;
    const auto erase_id = [&](const std::string& id) {
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const CachedSecret& c) { return c.id == id; }),
            list.end());
    };
    const auto first_with = [&](const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const CachedSecret& c) { return c.id == id; });
    };
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, VaultCache::Put>) {
                // Erasing first makes a Put replace an entry with the same id instead of adding a
                // duplicate.
                erase_id(c.secret.id);
                list.push_back(std::move(c.secret));
            } else if constexpr (std::is_same_v<C, VaultCache::Update>) {
                // An update for an id that is not in the list is ignored; it adds nothing. The
                // name is left as it was.
                if (auto it = first_with(c.id); it != list.end()) {
                    it->nonce = std::move(c.nonce);
                    it->ciphertext = std::move(c.ciphertext);
                    it->wrapped_dek = std::move(c.wrapped_dek);
                    it->updated_at = c.updated_at;
                }
            } else if constexpr (std::is_same_v<C, VaultCache::Delete>) {
                erase_id(c.id);
            } else {
                // Sets only the name and the time, leaving the nonce, ciphertext and wrapped key
                // untouched.
                if (auto it = first_with(c.id); it != list.end()) {
                    it->name = std::move(c.name);
                    it->updated_at = c.updated_at;
                }
            }
        },
        change);
    // Keeps the list in id order after each change: with "a" and "c" present, a Put of "b" is
    // appended and then sorted between them.
    std::stable_sort(list.begin(), list.end(),
                     [](const CachedSecret& a, const CachedSecret& b) { return a.id < b.id; });
}

// Gives none when the file cannot be opened or read, but an empty list of bytes for an empty file.
// load_vault_cache therefore treats a missing file as no cache, and passes an empty one on to be
// opened.
std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}
}  // namespace

std::optional<Snapshot> VaultCache::clone_snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

// None means either that there is no snapshot or that the id is not in it.
std::optional<CachedSecret> VaultCache::find_secret(std::string_view id) const {
    std::lock_guard lock(mutex_);
    if (!snapshot_) return std::nullopt;
    for (const CachedSecret& c : snapshot_->secrets)
        if (c.id == id) return c;
    return std::nullopt;
}

// Changes only the copy in memory; the file keeps its old content until the next save.
void VaultCache::replace_snapshot(std::optional<Snapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
}

// The snapshot goes before the file. A save already running finishes before the lock is gained,
// and a later one finds no snapshot and returns, so neither brings the file back after its
// removal. A failed removal is ignored.
void VaultCache::forget() {
    {
        std::lock_guard lock(mutex_);
        snapshot_.reset();
    }
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void VaultCache::save(Change change) {
    // The lock is held through the file write, so files are written in the order of the changes.
    std::lock_guard lock(mutex_);
    if (!snapshot_) return;
    apply(*snapshot_, change);
    // A failed write is only logged: memory keeps the change, and the next successful save writes
    // it out with the rest.
    if (Status written = write_cache_file(path_, key_, *snapshot_); !written)
        QLOG_WARN(detail::kTarget, "Could not save the vault cache: {}", written.message());
}

std::filesystem::path cache_file_path(const std::filesystem::path& data_dir, std::string_view vault_id) {
    return data_dir / "vaults" / (std::string(vault_id) + ".cache");
}

Status write_cache_file(const std::filesystem::path& path, const crypto::CacheKey& key,
                        const Snapshot& snapshot) {
    // Sealing comes before any writing, so if it fails the existing file stays as it was.
    auto sealed = seal_snapshot(key.vault_id, key.key, snapshot);
    if (!sealed) return std::move(sealed).error();
    // "<id>.cache" is rewritten through "<id>.cache.tmp".
    Status written = write_file_atomic(
        path, std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()), ".tmp");
    if (!written) return errors::io(written.message());
    return {};
}

// Null is returned only when the key cannot be derived. A missing or unreadable file still gives a
// usable cache, just without a snapshot.
std::shared_ptr<VaultCache> load_vault_cache(const std::filesystem::path& data_dir,
                                             const crypto::Shielded& identity_secret,
                                             std::string_view vault_id) {
    auto key = crypto::derive_cache_key(identity_secret, vault_id);
    if (!key) return nullptr;
    const std::filesystem::path path = cache_file_path(data_dir, vault_id);
    std::optional<Snapshot> snapshot;
    if (auto bytes = read_whole(path)) {
        snapshot = open_snapshot(vault_id, key->key, *bytes);
        if (!snapshot) {
            QLOG_WARN(kCacheTarget, "Vault cache {} could not be read; it will be rebuilt", path.string());
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    return std::make_shared<VaultCache>(path, std::move(key).value(), std::move(snapshot));
}

}  // namespace quorv::vault
