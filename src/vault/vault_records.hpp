// The records of the vault store that travel as JSON: the vault type kept in every header row,
// the vault summary and record metadata sent to the front end, and the identity file's reference
// to a user vault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::vault {

namespace vault_type {
struct Private {
    bool operator==(const Private&) const = default;
};
BOOST_DESCRIBE_STRUCT(Private, (), ())
struct Shared {
    std::vector<std::string> members;
    bool operator==(const Shared&) const = default;
};
BOOST_DESCRIBE_STRUCT(Shared, (), (members))
}  // namespace vault_type

// Stored as the JSON string "Private" or {"Shared":{"members":[...]}}.
struct VaultType : records::variant_of<vault_type::Private, vault_type::Shared> {
    using variant_of::variant_of;
    bool shared() const noexcept { return index() == 1; }
    // "private" or "shared".
    std::string_view word() const noexcept { return shared() ? "shared" : "private"; }
    // The number of members of a shared vault; none for a private one.
    std::optional<std::uint64_t> member_count() const;
};

std::string vault_type_json(const VaultType& type);
// Reads the stored text; a failure is "Serialization error: {}" with the reader's reason.
Result<VaultType> parse_vault_type(std::string_view text);

// The summary of one vault for the front end.
struct VaultInfo {
    std::string id;
    std::string name;
    std::string vaultType;
    std::optional<std::uint64_t> memberCount;
    std::uint64_t secretCount = 0;
    std::optional<std::int64_t> lastSync;
    bool unavailable = false;
    std::optional<std::string> syncError;
    // A vault whose file is damaged: the sentence naming the file and what can be done.
    std::optional<std::string> damaged;
    bool operator==(const VaultInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(VaultInfo, (),
                      (id, name, vaultType, memberCount, secretCount, lastSync, unavailable, syncError,
                       damaged))

// The clear metadata of one record.
struct SecretMeta {
    std::string id;
    std::string name;
    std::string category;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const SecretMeta&) const = default;
};
BOOST_DESCRIBE_STRUCT(SecretMeta, (), (id, name, category, created_at, updated_at))

// The identity file of the data folder (written by the identity code).
inline constexpr const char* kIdentityFileName = "vault_identity.json";

// One user vault as the identity file records it.
struct StoredVaultRef {
    std::string id;
    std::string name;
    std::string vault_type;
    std::optional<std::string> sync_url;
    std::optional<std::string> sync_token;
    bool operator==(const StoredVaultRef&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredVaultRef, (), (id, name, vault_type, sync_url, sync_token))

}  // namespace quorv::vault

template <>
struct quorv::records::record_traits<quorv::vault::VaultType> {
    static constexpr std::string_view name = "VaultType";
    static constexpr records::tagging form = records::tagging::external;
    static constexpr std::string_view names[] = {"Private", "Shared"};
};
template <>
struct quorv::records::record_traits<quorv::vault::VaultInfo> {
    static constexpr std::string_view name = "VaultInfo";
    static constexpr std::string_view omit_empty[] = {"syncError", "damaged"};
};
template <>
struct quorv::records::record_traits<quorv::vault::SecretMeta> {
    static constexpr std::string_view name = "SecretMeta";
    static constexpr records::rename keys[] = {{"created_at", "createdAt"}, {"updated_at", "updatedAt"}};
};
