/*
 * Finds the offers made to this user across the open vaults, and copies the record behind one of
 * them into another vault. Listing reads only the offer rows with a clipped name and category, and
 * opens nothing. Accepting starts again from the offer's id: it checks the recipient, then the
 * expiry, opens the data key with the identity key, decrypts the record with that data key and
 * hands the plaintext to the manager to store. Both read through one shared access context, and
 * both look an open vault up again after a suspension instead of keeping its pointer.
 */
#include "vault/received_shares.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"
#include "vault/connection.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/internals.hpp"
#include "vault/limits.hpp"
#include "vault/manager_detail.hpp"
#include "vault/share_secret.hpp"

namespace quorv::vault {

namespace asio = boost::asio;

namespace {

// Built on the first call and kept for the life of the program, so the reference stays valid while
// a read that uses it is suspended.
const AccessContext& received_access() {
    static const AccessContext context{&runtime::system_clock(), ConnectionPolicy{}};
    return context;
}

// Names and categories come from another user's database: a display-sized piece of each.
constexpr const char* kListOffers =
    "SELECT s.id, s.secret_id, s.wrapped_dek, s.expires_at, s.created_at, "
    "COALESCE(substr(x.name, 1, 256), ''), COALESCE(substr(x.category, 1, 256), '') "
    "FROM shared_items s LEFT JOIN secrets x ON x.id = s.secret_id "
    "WHERE s.recipient_uuid = ? AND s.recipient_public_key = ? ORDER BY s.created_at LIMIT 500";
// Selects by id alone, so a row found here may be meant for somebody else; `accept_offer` has to
// pass it through `addressed_to` before using it.
constexpr const char* kReadOffer =
    "SELECT secret_id, recipient_uuid, recipient_public_key, wrapped_dek, expires_at FROM shared_items "
    "WHERE id = ?";
// The name comes back whole here, not clipped as in the listing, which is why `accept_offer`
// checks its length before storing it.
constexpr const char* kReadRecord = "SELECT name, category, nonce, ciphertext FROM secrets WHERE id = ?";

constexpr const char* kNotForYou = "this shared item was offered to another user";

// Both the user id and the key must match: an offer made to an earlier identity key of the same
// user is refused. The four-iterator `std::equal` also compares lengths, so a stored key of
// another size is a mismatch and is never read past its end.
bool addressed_to(const VaultManager& manager, std::span<const std::uint8_t> own_public_key,
                  const std::string& recipient_uuid, std::span<const std::uint8_t> recipient_key) {
    return manager.user_uuid() && *manager.user_uuid() == recipient_uuid &&
           std::equal(own_public_key.begin(), own_public_key.end(), recipient_key.begin(),
                      recipient_key.end());
}

// NULL gives an empty optional inside a successful result, while a value that does not read as an
// integer is an error. For `expires_at`, empty means that the offer has no end.
Result<std::optional<std::int64_t>> optional_int(const DbRow& row, std::size_t index) {
    if (std::holds_alternative<std::monostate>(row.values().at(index))) return std::optional<std::int64_t>{};
    QUORV_TRY(std::int64_t value, row.int64(index));
    return std::optional<std::int64_t>(value);
}

// The indexes follow the column order of `kListOffers`; change the two together.
Result<ReceivedOffer> offer_of(const std::string& vault_id, const DbRow& row) {
    ReceivedOffer offer;
    offer.vault_id = vault_id;
    QUORV_TRY(offer.share_id, row.text(0));
    QUORV_TRY(offer.secret_id, row.text(1));
    QUORV_TRY(std::string key_text, row.text(2));
    QUORV_TRY(offer.expires_at, optional_int(row, 3));
    QUORV_TRY(offer.created_at, row.int64(4));
    QUORV_TRY(offer.secret_name, row.text(5));
    QUORV_TRY(offer.category, row.text(6));
    // A key text that does not parse leaves `sharer_uuid` empty and the offer still listed;
    // accepting it then fails with the explanation in `open_offer_key`.
    if (auto key = parse_shared_item_key(key_text)) offer.sharer_uuid = std::move(key->sharerUuid);
    return offer;
}

// The data key of the offer, opened with this user's identity key.
Result<crypto::Shielded> open_offer_key(const crypto::Shielded& identity_secret, std::string_view key_text) {
    auto key = parse_shared_item_key(key_text);
    if (!key)
        return make_error(
            "This shared item carries no key for you (it was shared by an earlier version of Quorv); ask "
            "for it to be shared again");
    auto sharer = crypto::base64_decode(key->sharerPublicKey);
    // The size has to be checked before the fixed-size span is built below, because building one
    // from a buffer of another length is undefined.
    if (!sharer || sharer->size() != kKeySize)
        return errors::decryption("the shared item names no valid key of the user who shared it");
    const WrappedDek wrapped{key->nonce, std::move(key->ciphertext)};
    auto opened =
        unwrap_from_peer(identity_secret, std::span<const std::uint8_t, kKeySize>(sharer->data(), kKeySize),
                         wrapped, kSharedItemKeyPurpose);
    if (!opened)
        return errors::decryption(
            "the shared item's key does not open with your identity key (it was altered, or made for another "
            "key)");
    return opened;
}

}  // namespace

asio::awaitable<std::vector<ReceivedOffer>> list_received_offers(VaultManager& manager, std::int64_t now) {
    std::vector<ReceivedOffer> offers;
    const std::optional<crypto::X25519PublicKey> own_public_key = identity_public_key(manager);
    if (!manager.unlocked() || !manager.user_uuid() || !own_public_key) co_return offers;
    for (const std::string& vault_id : manager.open_vault_ids()) {
        // The read below suspends, and a vault later in the list may be closed meanwhile, so each
        // one is looked up just before its use.
        OpenVault* open = VaultInternals::open_vault(manager, vault_id);
        if (!open) continue;
        auto rows = co_await vault_conn_read(
            *open, received_access(), kListOffers,
            params(*manager.user_uuid(), Blob(own_public_key->begin(), own_public_key->end())));
        if (!rows) {
            QLOG_WARN(detail::kTarget, "Could not read the shared items of vault {}: {}", vault_id,
                      rows.message());
            continue;
        }
        for (const DbRow& row : *rows) {
            auto offer = offer_of(vault_id, row);
            if (!offer) {
                QLOG_WARN(detail::kTarget, "Passing over a shared item of vault {}: {}", vault_id,
                          offer.message());
                continue;
            }
            // The end itself still counts as valid: with `expires_at` 1000 the offer is listed at
            // `now` 1000 and dropped at 1001. `accept_offer` applies the same test.
            if (offer->expires_at && *offer->expires_at < now) continue;
            offers.push_back(std::move(*offer));
        }
    }
    co_return offers;
}

asio::awaitable<Status> accept_offer(VaultManager& manager, const std::string& source_vault_id,
                                     const std::string& share_id, const std::string& target_vault_id,
                                     std::int64_t now) {
    const std::optional<crypto::X25519PublicKey> own_public_key = identity_public_key(manager);
    if (!manager.unlocked() || !manager.identity_secret() || !manager.user_uuid() || !own_public_key)
        co_return errors::locked();
    OpenVault* source = VaultInternals::open_vault(manager, source_vault_id);
    if (!source) co_return errors::vault_not_found(source_vault_id);
    // The copy keeps the record's id, so storing it in the source vault would write over the
    // shared record itself.
    if (source_vault_id == target_vault_id)
        co_return make_error("A shared item is taken into another vault than the one that holds it");
    if (!manager.is_open(target_vault_id)) co_return errors::vault_not_found(target_vault_id);
    if (!manager.is_vault_unlocked(target_vault_id)) co_return errors::vault_not_unlocked(target_vault_id);

    QUORV_CO_TRY(DbRows offers,
                 co_await vault_conn_read(*source, received_access(), kReadOffer, params(share_id)));
    if (offers.empty())
        co_return make_error(fmt::format(
            "Shared item not found: {} (it was withdrawn, or never shared from this vault)", share_id));
    const DbRow& row = offers[0];
    QUORV_CO_TRY(std::string secret_id, row.text(0));
    QUORV_CO_TRY(std::string recipient_uuid, row.text(1));
    QUORV_CO_TRY(Blob recipient_key, row.blob(2));
    QUORV_CO_TRY(std::string key_text, row.text(3));
    QUORV_CO_TRY(std::optional<std::int64_t> expires_at, optional_int(row, 4));
    if (!addressed_to(manager, *own_public_key, recipient_uuid, recipient_key))
        co_return errors::access_denied(kNotForYou);
    if (expires_at && *expires_at < now) co_return make_error("This shared item has expired");
    // Fetched again because the identity may have been locked while the offer was being read; the
    // check at the top no longer proves anything here.
    const crypto::Shielded* identity_secret = manager.identity_secret();
    if (!identity_secret) co_return errors::locked();
    QUORV_CO_TRY(crypto::Shielded data_key, open_offer_key(*identity_secret, key_text));

    // The pointer from before the first read may be stale by now, as the vault can have been
    // closed during that suspension.
    source = VaultInternals::open_vault(manager, source_vault_id);
    if (!source) co_return errors::vault_not_found(source_vault_id);
    QUORV_CO_TRY(DbRows records,
                 co_await vault_conn_read(*source, received_access(), kReadRecord, params(secret_id)));
    if (records.empty()) co_return make_error("The shared item is no longer in the vault it was shared from");
    const DbRow& record = records[0];
    QUORV_CO_TRY(std::string name, record.text(0));
    QUORV_CO_TRY(std::string category_text, record.text(1));
    QUORV_CO_TRY(auto nonce, record.blob_view(2));
    QUORV_CO_TRY(auto ciphertext, record.blob_view(3));
    // The offer carries the data key as it was when the record was shared. A record since
    // encrypted under another key therefore fails here, and nothing has been written to the target
    // yet.
    auto payload = decrypt_with_record_key(data_key, nonce, ciphertext);
    if (!payload)
        co_return errors::decryption(
            "the shared item has changed since it was shared, or was altered; ask for it to be shared again");
    QUORV_CO_CHECK(check_length("Item name", name, kMaxNameChars));
    QUORV_CO_TRY(SecretCategory category, SecretCategory::parse(category_text));
    // The last step, so any refusal above leaves the target vault untouched. The strings are moved
    // from here on, and the log line below uses only the ids passed in by the caller.
    QUORV_CO_CHECK(co_await manager.put_secret(target_vault_id, std::move(secret_id), std::move(name),
                                               std::move(category), std::move(*payload)));
    QLOG_INFO(detail::kTarget, "Took shared item {} from vault {} into vault {}", share_id, source_vault_id,
              target_vault_id);
    co_return ok_status();
}

}  // namespace quorv::vault
