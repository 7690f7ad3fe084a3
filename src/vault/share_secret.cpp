#include "vault/share_secret.hpp"

#include "crypto/random.hpp"
#include "vault/connection.hpp"
#include "vault/errors.hpp"
#include "vault/internals.hpp"
#include "vault/share_expiry.hpp"

namespace quorv::vault {

namespace asio = boost::asio;

namespace {

const AccessContext& share_access() {
    static const AccessContext context{&runtime::system_clock(), ConnectionPolicy{}};
    return context;
}

}  // namespace

asio::awaitable<Result<ItemOffer>> share_secret(VaultManager& manager, std::string vault_id,
                                                std::string secret_id, std::string recipient,
                                                std::vector<std::uint8_t> public_key,
                                                std::optional<std::uint64_t> expires_in_hours,
                                                std::int64_t now) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    ItemOffer offer{crypto::random_uuid_v4(), secret_id, recipient, open->sync_url, std::nullopt};
    QUORV_CO_TRY(offer.expires_at, share_expiry(now, expires_in_hours));
    DbValue expires_value = std::monostate{};
    if (offer.expires_at) expires_value = *offer.expires_at;
    QUORV_CO_TRY(
        std::uint64_t written,
        co_await vault_conn_write(
            *open, share_access(),
            "INSERT INTO shared_items (id, secret_id, recipient_uuid, recipient_public_key, wrapped_dek, "
            "expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            params(offer.share_id, secret_id, recipient, Blob(public_key), std::string("{}"),
                   std::move(expires_value), now)));
    (void)written;
    co_return offer;
}

}  // namespace quorv::vault
