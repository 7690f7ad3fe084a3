// The record of an SSH key imported into the vault: one secret of the internal vault
// "__ssh_keys__" whose payload is the compact JSON form of StoredSshKey. The key store's commands
// write it; connecting reads it back here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::vault {
class VaultManager;
}

namespace quorv::ssh::flow {

inline constexpr std::string_view kSshKeysVault = "__ssh_keys__";

struct StoredSshKey {
    std::string private_key;                // as imported: an OpenSSH or PEM private key, maybe encrypted
    std::optional<std::string> passphrase;  // kept only when not empty
    std::optional<std::string> public_key;  // OpenSSH one-line form

    bool operator==(const StoredSshKey&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredSshKey, (), (private_key, passphrase, public_key))

inline constexpr std::string_view kKeyNotInVault = "That key is not in the vault.";
inline constexpr std::string_view kStoredKeyUnreadable = "The stored key could not be read: ";

// The payload's text: {"privateKey":..,"passphrase":..,"publicKey":..}, absent (or empty) members
// left out.
std::string encode_stored_ssh_key(const StoredSshKey& key);

// Reads a payload: members in any order, null for an absent optional member, unknown members
// skipped, or the array of the three values. "The stored key could not be read: {reason}" otherwise.
Result<StoredSshKey> decode_stored_ssh_key(std::string_view payload);

// Reads key `key_id` from the keys vault `vault_id` of an unlocked manager (the caller holds the
// vault lock). "That key is not in the vault." when its secret cannot be read, whatever the vault
// said; the decode failure otherwise. The decrypted payload is wiped before it is released.
boost::asio::awaitable<Result<StoredSshKey>> read_stored_ssh_key(vault::VaultManager& manager,
                                                                 std::string vault_id, std::string key_id);

}  // namespace quorv::ssh::flow

template <>
struct quorv::records::record_traits<quorv::ssh::flow::StoredSshKey> {
    static constexpr std::string_view name = "StoredSshKey";
    static constexpr records::rename keys[] = {{"private_key", "privateKey"}, {"public_key", "publicKey"}};
    static constexpr std::string_view omit_empty[] = {"passphrase", "public_key"};
};
