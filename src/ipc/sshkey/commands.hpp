// The SSH key store's commands: keys imported into the vault's "__ssh_keys__" (list, public key,
// import, update, delete), and the inspection of a key file the key picker asks for as the user
// types a path. Key texts and passphrases are never logged.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sshkey_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using identity::VaultState;

// One stored key as the front end lists it.
struct SshKeyInfo {
    std::string id;
    std::string name;
    std::optional<std::string> algo;
    std::optional<std::string> fingerprint;
    bool encrypted = false;
    bool hasPassphrase = false;
    std::optional<std::string> publicKey;
    std::int64_t createdAt = 0;
};
BOOST_DESCRIBE_STRUCT(SshKeyInfo, (),
                      (id, name, algo, fingerprint, encrypted, hasPassphrase, publicKey, createdAt))

struct KeyIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(KeyIdArgs, (), (id))

struct ImportArgs {
    std::string name;
    std::optional<std::string> privateKey;
    std::optional<std::string> path;
    std::optional<std::string> passphrase;
    std::optional<std::string> publicKey;
};
BOOST_DESCRIBE_STRUCT(ImportArgs, (), (name, privateKey, path, passphrase, publicKey))

struct UpdateArgs {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> passphrase;
    std::optional<bool> clearPassphrase;
};
BOOST_DESCRIBE_STRUCT(UpdateArgs, (), (id, name, passphrase, clearPassphrase))

struct InspectArgs {
    std::string path;
};
BOOST_DESCRIBE_STRUCT(InspectArgs, (), (path))

struct PrivateKeyCandidate {
    std::string path;
    std::string name;
    std::optional<std::string> algo;
};
BOOST_DESCRIBE_STRUCT(PrivateKeyCandidate, (), (path, name, algo))

struct KeyFileInspection {
    std::string path;
    std::string kind;  // "private_key", "public_key", "not_a_key", "not_found"
    std::optional<std::string> algo;
    std::optional<std::string> comment;
    bool encrypted = false;
    std::optional<PrivateKeyCandidate> suggestedPrivateKey;
    std::vector<PrivateKeyCandidate> siblingPrivateKeys;
};
BOOST_DESCRIBE_STRUCT(KeyFileInspection, (),
                      (path, kind, algo, comment, encrypted, suggestedPrivateKey, siblingPrivateKeys))

inline constexpr std::string_view kVaultLocked = "Vault is locked.";
inline constexpr std::string_view kVaultLockedForImport = "Vault is locked. Set a master password first.";
inline constexpr std::string_view kNameNeeded = "Give the key a name so you can recognise it later.";
inline constexpr std::string_view kKeyNeeded = "Paste a private key, or choose a key file.";
inline constexpr std::string_view kPublicKeyMismatch =
    "That public key does not belong to this private key. Leave it empty: Quorv works out the right one "
    "from the private key.";

Task<std::vector<SshKeyInfo>> ssh_key_list(VaultState& vault);
Task<std::optional<std::string>> ssh_key_public(VaultState& vault, KeyIdArgs& args);
Task<void> ssh_key_delete(VaultState& vault, KeyIdArgs& args);
// Checks the key before it takes the vault lock, so it takes the application state.
Task<SshKeyInfo> ssh_key_import(state::AppState& state, ImportArgs& args);
Task<SshKeyInfo> ssh_key_update(VaultState& vault, UpdateArgs& args);
// Inline: answers on the delivering thread; reads at most a few small file prefixes.
Result<KeyFileInspection> inspect_key_file(InspectArgs& args);

}  // namespace quorv::ipc::sshkey_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sshkey_cmd::SshKeyInfo> {
    static constexpr std::string_view name = "SshKeyInfo";
};
template <>
struct record_traits<ipc::sshkey_cmd::KeyIdArgs> {
    static constexpr std::string_view name = "KeyIdArgs";
};
template <>
struct record_traits<ipc::sshkey_cmd::ImportArgs> {
    static constexpr std::string_view name = "ImportArgs";
};
template <>
struct record_traits<ipc::sshkey_cmd::UpdateArgs> {
    static constexpr std::string_view name = "UpdateArgs";
};
template <>
struct record_traits<ipc::sshkey_cmd::InspectArgs> {
    static constexpr std::string_view name = "InspectArgs";
};
template <>
struct record_traits<ipc::sshkey_cmd::PrivateKeyCandidate> {
    static constexpr std::string_view name = "PrivateKeyCandidate";
};
template <>
struct record_traits<ipc::sshkey_cmd::KeyFileInspection> {
    static constexpr std::string_view name = "KeyFileInspection";
};
}  // namespace quorv::records
