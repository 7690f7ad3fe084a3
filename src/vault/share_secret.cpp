/*
 * Offers one record of an open vault to another user by giving the record's data key a second
 * wrapping and storing it in a `shared_items` row. share_secret looks up the vault and settles the
 * key length and the expiry before it touches the database, then wrap_record_key reads the stored
 * key and rewraps it, and the insert comes last. Each database call can suspend the coroutine, so
 * vault state found before a wait is looked up or tested again after it. The JSON pair writes and
 * reads the text that the row keeps as `wrapped_dek`.
 */
#include "vault/share_secret.hpp"

#include <fmt/format.h>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "records/records.hpp"
#include "vault/connection.hpp"
#include "vault/errors.hpp"
#include "vault/internals.hpp"
#include "vault/share_expiry.hpp"

namespace quorv::vault {

namespace asio = boost::asio;

namespace {

// Built on the first call and kept for the life of the process, so the reference stays valid while
// a coroutine that passed it on is suspended.
const AccessContext& share_access() {
    static const AccessContext context{&runtime::system_clock(), ConnectionPolicy{}};
    return context;
}

// The record's data key, wrapped for the recipient, as the share row stores it. The data key is
// read from the database (not the cache), which is what the recipient's side reads too.
asio::awaitable<Result<std::string>> wrap_record_key(VaultManager& manager, OpenVault& open,
                                                     const std::string& vault_id,
                                                     const std::string& secret_id,
                                                     const std::vector<std::uint8_t>& public_key) {
    // All four are settled before the read, since the end of this function dereferences the user
    // id and the public key without asking again.
    const crypto::Shielded* identity_secret = manager.identity_secret();
    const std::optional<crypto::X25519PublicKey> sharer_public_key = identity_public_key(manager);
    if (!manager.unlocked() || !identity_secret || !manager.user_uuid() || !sharer_public_key)
        co_return errors::locked();
    if (!open.master_key) co_return errors::vault_not_unlocked(vault_id);
    QUORV_CO_TRY(DbRows rows,
                 co_await vault_conn_read(open, share_access(),
                                          "SELECT wrapped_dek FROM secrets WHERE id = ?", params(secret_id)));
    if (rows.empty()) co_return errors::secret_not_found(secret_id);
    QUORV_CO_TRY(std::string stored, rows[0].text(0));
    // The master key may have gone while the row was read.
    if (!open.master_key) co_return errors::vault_not_unlocked(vault_id);
    // The key moves from one wrapping to the other: opened under the master key, then wrapped for
    // the peer. The record's own ciphertext is not touched, so sharing needs no re-encryption of
    // the record.
    QUORV_CO_TRY(crypto::Shielded data_key, open_record_key(*open.master_key, stored));
    // The fixed-size span takes kKeySize bytes from the pointer whatever the vector holds. The
    // caller must have checked the length first, as share_secret does.
    QUORV_CO_TRY(
        WrappedDek wrapped,
        wrap_for_peer(*identity_secret, std::span<const std::uint8_t, kKeySize>(public_key.data(), kKeySize),
                      data_key, kSharedItemKeyPurpose));
    co_return shared_item_key_json(SharedItemKey{wrapped.nonce, std::move(wrapped.ciphertext),
                                                 *manager.user_uuid(),
                                                 crypto::base64_encode(*sharer_public_key)});
}

}  // namespace

std::optional<crypto::X25519PublicKey> identity_public_key(const VaultManager& manager) {
    const crypto::Shielded* secret = manager.identity_secret();
    if (!secret) return std::nullopt;
    std::optional<crypto::X25519PublicKey> key;
    // The public key is computed inside the callback, so the secret bytes need not be copied out
    // of it. A secret of another length leaves `key` empty, which wrap_record_key reports as a
    // locked vault.
    secret->open_with([&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() == kKeySize) key = crypto::x25519_public_key(bytes.first<kKeySize>());
    });
    return key;
}

std::string shared_item_key_json(const SharedItemKey& key) {
    return records::to_json(key);
}

Result<SharedItemKey> parse_shared_item_key(std::string_view text) {
    // Checked before the JSON reader runs, so an oversized text costs no parsing. A text of
    // exactly 4096 bytes still passes and one of 4097 is refused.
    if (text.size() > kSharedItemKeyMaxBytes)
        return make_error(
            fmt::format("the key text is {} bytes long, more than {}", text.size(), kSharedItemKeyMaxBytes));
    return records::from_json<SharedItemKey>(text);
}

// The arguments are taken by value because they must live in the coroutine's frame across its
// waits. `manager` is a reference and has to outlive the whole call.
asio::awaitable<Result<ItemOffer>> share_secret(VaultManager& manager, std::string vault_id,
                                                std::string secret_id, std::string recipient,
                                                std::vector<std::uint8_t> public_key,
                                                std::optional<std::uint64_t> expires_in_hours,
                                                std::int64_t now) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    if (public_key.size() != kKeySize)
        co_return make_error(
            fmt::format("Invalid public key length: expected 32, got {}", public_key.size()));
    // The share id is made here rather than by the database, so the offer returned and the row
    // inserted carry the same one.
    ItemOffer offer{crypto::random_uuid_v4(), secret_id, recipient, open->sync_url, std::nullopt};
    // With `now` 1000 and 2 hours this gives 8200; without hours it stays empty. A refusal ends
    // the call before anything is read or written.
    QUORV_CO_TRY(offer.expires_at, share_expiry(now, expires_in_hours));
    QUORV_CO_TRY(std::string wrapped,
                 co_await wrap_record_key(manager, *open, vault_id, secret_id, public_key));
    // The read above waited: the vault may have been closed meanwhile.
    open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    // The monostate stands for SQL NULL, so a share without an expiry is stored with a null
    // `expires_at` and not with zero.
    DbValue expires_value = std::monostate{};
    if (offer.expires_at) expires_value = *offer.expires_at;
    // The values match the placeholders by position, so the column list and params() must change
    // together. `created_at` is the same `now` the expiry was counted from.
    QUORV_CO_TRY(
        std::uint64_t written,
        co_await vault_conn_write(
            *open, share_access(),
            "INSERT INTO shared_items (id, secret_id, recipient_uuid, recipient_public_key, wrapped_dek, "
            "expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            params(offer.share_id, secret_id, recipient, Blob(public_key), std::move(wrapped),
                   std::move(expires_value), now)));
    (void)written;
    co_return offer;
}

}  // namespace quorv::vault
