// The SSH key store's commands (list, public key, import, update, delete; the store is in
// sshkey/store.hpp), and the inspection of a key file the key picker asks for as the user types a
// path.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "records/traits.hpp"
#include "sshkey/records.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sshkey_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using identity::VaultState;

using sshkey::KeyFileInspection;
using sshkey::PrivateKeyCandidate;
using sshkey::SshKeyInfo;
using ImportArgs = sshkey::ImportRequest;
using UpdateArgs = sshkey::UpdateRequest;

struct KeyIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(KeyIdArgs, (), (id))

struct InspectArgs {
    std::string path;
};
BOOST_DESCRIBE_STRUCT(InspectArgs, (), (path))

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
