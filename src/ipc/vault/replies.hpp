// The records the vault commands answer with, in the front end's form (camelCase members, in the
// order the page has always received them), written by the records writer.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/traits.hpp"
#include "vault/members.hpp"
#include "vault/vault_records.hpp"

namespace quorv::ipc::vault_cmd {

// One vault as the front end lists it: the store's summary with its failure flag as "offline".
struct ListedVault {
    std::string id;
    std::string name;
    std::string vaultType;
    std::optional<std::uint64_t> memberCount;
    std::uint64_t secretCount = 0;
    std::optional<std::int64_t> lastSync;
    bool offline = false;
    std::optional<std::string> syncError;
    // A vault whose file is damaged (then also offline): the sentence naming the file and what can
    // be done.
    std::optional<std::string> damaged;
};
BOOST_DESCRIBE_STRUCT(ListedVault, (),
                      (id, name, vaultType, memberCount, secretCount, lastSync, offline, syncError, damaged))

ListedVault listed_vault(vault::VaultInfo info);

// What an invitee needs to join a shared vault.
struct VaultInvite {
    std::string vaultId;
    std::string syncUrl;
    std::string token;
};
BOOST_DESCRIBE_STRUCT(VaultInvite, (), (vaultId, syncUrl, token))

// One member of a shared vault; the public key in standard base64.
struct MemberInfo {
    std::string userUuid;
    std::string publicKey;
    std::string role;
    std::int64_t addedAt = 0;
};
BOOST_DESCRIBE_STRUCT(MemberInfo, (), (userUuid, publicKey, role, addedAt))

// An item offered to another user.
struct ShareRecord {
    std::string shareId;
    std::string secretId;
    std::string recipientUuid;
    std::optional<std::string> syncUrl;
    std::optional<std::int64_t> expiresAt;
};
BOOST_DESCRIBE_STRUCT(ShareRecord, (), (shareId, secretId, recipientUuid, syncUrl, expiresAt))

// One offer of a vault's items, as its list shows it.
struct SharedItemInfo {
    std::string id;
    std::string secretId;
    std::string recipientUuid;
    std::optional<std::int64_t> expiresAt;
    std::int64_t createdAt = 0;
};
BOOST_DESCRIBE_STRUCT(SharedItemInfo, (), (id, secretId, recipientUuid, expiresAt, createdAt))

// A record another user shared with this one; `vaultId` is the open vault that holds the offer
// (the `source_vault_id` of accepting it).
struct ReceivedShare {
    std::string shareId;
    std::string secretId;
    std::string secretName;
    std::string category;
    std::string sharerUuid;
    std::int64_t receivedAt = 0;
    std::string vaultId;
    std::optional<std::int64_t> expiresAt;
};
BOOST_DESCRIBE_STRUCT(ReceivedShare, (),
                      (shareId, secretId, secretName, category, sharerUuid, receivedAt, vaultId, expiresAt))

// Two texts, each possibly absent: the personal sync URL and token, the service organisation and
// API token.
using TextPair = std::pair<std::optional<std::string>, std::optional<std::string>>;

}  // namespace quorv::ipc::vault_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::vault_cmd::ListedVault> {
    static constexpr std::string_view name = "ListedVault";
    static constexpr std::string_view omit_empty[] = {"syncError", "damaged"};
};
