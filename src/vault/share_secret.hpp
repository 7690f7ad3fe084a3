// The share of one record with another user: a row of the vault's `shared_items` naming the
// record, the recipient and their public key, with an optional expiry, and the record's data key
// wrapped for the recipient (the row's `wrapped_dek`, a `SharedItemKey`), so the recipient opens
// that one record and nothing else of the vault.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/x25519.hpp"
#include "records/traits.hpp"
#include "vault/envelope.hpp"
#include "vault/manager.hpp"

namespace quorv::vault {

// The HKDF purpose of a shared record's data key (see wrap_for_peer).
inline constexpr std::string_view kSharedItemKeyPurpose = "shared-item-dek";
// The longest `wrapped_dek` text of a share that is read back.
inline constexpr std::size_t kSharedItemKeyMaxBytes = 4096;

// The stored `wrapped_dek` of a share: the two fields of a `WrappedDek` (the record's data key
// wrapped between the sharer's and the recipient's identity keys), and the sharer's user id and
// X25519 public key (standard base64), the other half of the key agreement.
struct SharedItemKey {
    std::array<std::uint8_t, kNonceSize> nonce{};
    Blob ciphertext;
    std::string sharerUuid;
    std::string sharerPublicKey;
};
BOOST_DESCRIBE_STRUCT(SharedItemKey, (), (nonce, ciphertext, sharerUuid, sharerPublicKey))

std::string shared_item_key_json(const SharedItemKey& key);
// The JSON reader's message alone on a fault; a text longer than kSharedItemKeyMaxBytes is refused.
Result<SharedItemKey> parse_shared_item_key(std::string_view text);

struct ItemOffer {
    std::string share_id;
    std::string secret_id;
    std::string recipient_uuid;
    std::optional<std::string> sync_url;
    std::optional<std::int64_t> expires_at;
};

// Records the share of the record `secret_id` of the open vault `vault_id`, created at `now`
// (seconds) and expiring `expires_in_hours` later when given, its data key wrapped for the
// recipient's X25519 `public_key`, and this identity's user id and public key beside it. Fails with
// "Vault not found: {}", "Vault is locked" (no identity keys), "Vault not unlocked: {}", "Secret not
// found: {}", the expiry refusal of share_expiry when the time does not fit, or the store's
// "Database error: {}" (a second share of the same record with the same recipient included).
// Callers hold the vault manager's lock.
boost::asio::awaitable<Result<ItemOffer>> share_secret(VaultManager& manager, std::string vault_id,
                                                       std::string secret_id, std::string recipient,
                                                       std::vector<std::uint8_t> public_key,
                                                       std::optional<std::uint64_t> expires_in_hours,
                                                       std::int64_t now);

// The X25519 public key of the unlocked identity secret the manager holds; none while locked.
std::optional<crypto::X25519PublicKey> identity_public_key(const VaultManager& manager);

}  // namespace quorv::vault

template <>
struct quorv::records::record_traits<quorv::vault::SharedItemKey> {
    static constexpr std::string_view name = "SharedItemKey";
};
