/*
 * Converts imported key records to and from their JSON payload, and reads one through a vault
 * manager. Reading fetches the secret first and decodes it second, so a failed fetch and an
 * undecodable payload give different messages.
 */
#include "ssh/flow/stored_key.hpp"

#include "crypto/secret_bytes.hpp"
#include "records/records.hpp"
#include "vault/manager.hpp"

namespace quorv::ssh::flow {

namespace asio = boost::asio;

std::string encode_stored_ssh_key(const StoredSshKey& key) {
    // Only a passphrase that is present but empty needs the copy below; an absent one is already
    // left out through the record's omit_empty list.
    if (!key.passphrase || !key.passphrase->empty()) return records::to_json(key);
    StoredSshKey without = key;  // an empty passphrase is not kept
    without.passphrase.reset();
    return records::to_json(without);
}

Result<StoredSshKey> decode_stored_ssh_key(std::string_view payload) {
    auto decoded = records::from_json<StoredSshKey>(payload);
    if (!decoded) return make_error(std::string(kStoredKeyUnreadable) + decoded.message());
    return decoded;
}

asio::awaitable<Result<StoredSshKey>> read_stored_ssh_key(vault::VaultManager& manager, std::string vault_id,
                                                          std::string key_id) {
    Result<crypto::SecretBytes> payload =
        co_await manager.read_secret(std::move(vault_id), std::move(key_id));
    if (!payload) co_return make_error(std::string(kKeyNotInVault));
    // The payload wipes its whole allocation when it goes out of scope here.
    co_return decode_stored_ssh_key(payload->view());
}

}  // namespace quorv::ssh::flow
