// The saved-session and folder area's argument records and command bodies. Every body but
// wsl_list_distros runs with the vault locked for the whole call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/json_of.hpp"
#include "identity/vault_state.hpp"
#include "ipc/vault/replies.hpp"
#include "records/text_source.hpp"
#include "sessions/sessions.hpp"
#include "sessions/untrusted_refs.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::session_cmd {

// A body reports failure as a value inside the `Result`, so a caller has to await the task and
// then check what it got.
template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using identity::VaultState;

// The `session` argument of session_update: read like a stored record, without its position.
struct SessionArgument {
    // Wrapped in a type of its own so that `read_argument` below applies to this argument and not
    // to every `SessionConfig`.
    sessions::SessionConfig config;
};
// Fills `out.config` in place; the answer is false when the stored-session reader fails.
bool read_argument(records::TextSource& s, SessionArgument& out);

// `session_create` passes these members one by one into `sessions::NewSession`. A new member
// therefore needs three edits: here, in the description below, and at the matching place in that
// initialiser.
struct NewSessionArgs {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    sessions::AuthMethod authMethod;
    // Here and in the optional members below, empty means not given, which stays distinct from an
    // empty string or an empty list.
    std::optional<std::string> folderId;
    std::vector<std::string> tags;
    std::optional<std::string> vaultId;
    std::optional<std::vector<sessions::JumpHostConfig>> jumpChain;
    std::optional<sessions::ProxyConfig> proxy;
    std::optional<std::string> shell;
    std::optional<sessions::SessionKind> kind;
    std::optional<std::string> domain;
    std::optional<std::string> detectedOs;
    std::optional<std::string> sharePath;
    std::optional<std::string> viaSessionId;
    std::optional<bool> tryAgentKeys;
    std::optional<sessions::SshOptions> sshOptions;
    std::optional<std::string> wslDistro;
    std::optional<sessions::RemoteAppProgram> remoteApp;
};
// Code that walks the description sees only the members listed here; one left out still compiles
// but goes unnoticed by it.
BOOST_DESCRIBE_STRUCT(NewSessionArgs, (),
                      (name, host, port, username, authMethod, folderId, tags, vaultId, jumpChain, proxy,
                       shell, kind, domain, detectedOs, sharePath, viaSessionId, tryAgentKeys, sshOptions,
                       wslDistro, remoteApp))

struct SessionIdArgs {
    std::string sessionId;
};
BOOST_DESCRIBE_STRUCT(SessionIdArgs, (), (sessionId))

struct UpdateArgs {
    SessionArgument session;
};
BOOST_DESCRIBE_STRUCT(UpdateArgs, (), (session))

struct MoveArgs {
    std::vector<std::string> sessionIds;
    // Handed to the store as it is, empty when the caller names no folder.
    std::optional<std::string> folderId;
};
BOOST_DESCRIBE_STRUCT(MoveArgs, (), (sessionIds, folderId))

struct CreateFolderArgs {
    std::string name;
    std::optional<std::string> parentId;
    std::optional<std::string> vaultId;
};
BOOST_DESCRIBE_STRUCT(CreateFolderArgs, (), (name, parentId, vaultId))

struct FolderParentArgs {
    std::string folderId;
    std::optional<std::string> parentId;
};
BOOST_DESCRIBE_STRUCT(FolderParentArgs, (), (folderId, parentId))

struct FolderIdArgs {
    std::string folderId;
};
BOOST_DESCRIBE_STRUCT(FolderIdArgs, (), (folderId))

struct ApproveRefsArgs {
    // All three members are moved into the store's approval call together, so the record is spent
    // afterwards.
    std::string sessionId;
    std::string context;
    std::vector<sessions::RefSlot> refs;
};
BOOST_DESCRIBE_STRUCT(ApproveRefsArgs, (), (sessionId, context, refs))

struct ShareSessionArgs {
    // These members are described in snake_case, unlike the camelCase of the other records here;
    // the spelling is part of the described name.
    std::string session_id;
    std::string recipient_uuid;
    // Base64 text that must decode to exactly 32 bytes, which is 44 characters with padding.
    // `session_share` refuses any other size as an invalid argument.
    std::string recipient_public_key;
    std::optional<std::uint64_t> expires_in_hours;
};
BOOST_DESCRIBE_STRUCT(ShareSessionArgs, (),
                      (session_id, recipient_uuid, recipient_public_key, expires_in_hours))

Task<dispatch::JsonOf<std::vector<sessions::SessionConfig>>> session_list(VaultState& vault);
// The record comes by mutable reference because the body moves strings out of it; do not read it
// after the call.
Task<dispatch::JsonOf<sessions::SessionConfig>> session_get(VaultState& vault, SessionIdArgs& args);
Task<dispatch::JsonOf<sessions::SessionConfig>> session_create(VaultState& vault, NewSessionArgs& args);
Task<dispatch::JsonOf<sessions::SessionConfig>> session_update(VaultState& vault, UpdateArgs& args);
Task<void> session_delete(VaultState& vault, SessionIdArgs& args);
// Answers with the count reported by the store.
Task<std::uint32_t> session_move_to_folder(VaultState& vault, MoveArgs& args);
// Folders are answered as plain records, whereas sessions travel as JSON text already written in
// their stored form.
Task<std::vector<sessions::Folder>> session_list_folders(VaultState& vault);
Task<sessions::Folder> session_create_folder(VaultState& vault, CreateFolderArgs& args);
Task<sessions::Folder> session_update_folder_parent(VaultState& vault, FolderParentArgs& args);
Task<void> session_delete_folder(VaultState& vault, FolderIdArgs& args);
// The references a connection of the session would use that wait for the user's approval, or null.
// Takes the vault lock only while the session is read.
Task<dispatch::JsonOf<std::optional<sessions::UntrustedRefs>>> session_untrusted_secret_refs(
    state::AppState& state, SessionIdArgs& args);
Task<dispatch::JsonOf<sessions::SessionConfig>> session_approve_secret_refs(VaultState& vault,
                                                                            ApproveRefsArgs& args);
// Checks in this order: the vault is unlocked, the sessions vault exists, the recipient's key is
// valid, the session is found. The first that fails decides the error.
Task<vault_cmd::ShareRecord> session_share(VaultState& vault, ShareSessionArgs& args);
// Takes neither the vault nor the app state, so its answer does not depend on either.
Task<std::vector<std::string>> wsl_list_distros(dispatch::FrontendCall& call);

}  // namespace quorv::ipc::session_cmd
