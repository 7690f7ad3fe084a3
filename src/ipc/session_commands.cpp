// The saved-session and folder commands: each reads its arguments, takes the vault manager's lock
// for the whole operation, and answers with the records in their stored JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "ipc/vault_command_support.hpp"
#include "sessions/sessions.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc {

namespace asio = boost::asio;
using dispatch::CommandResult;
using dispatch::FrontendCall;
using vault_support::lock_vault;

namespace {

// The store's JSON text goes out unchanged, so getting, creating and updating a session all answer
// in one shape.
CommandResult reply_session(const sessions::SessionConfig& session) {
    return dispatch::Reply{sessions::session_json(session)};
}

// Creating a folder and moving it under another parent both answer through here, so the two
// replies cannot drift apart.
CommandResult reply_folder(const sessions::Folder& folder) {
    return dispatch::Reply{sessions::folder_json(folder)};
}

// The `session` argument of session_update: read like a stored record, without its position.
Result<sessions::SessionConfig> session_arg(const FrontendCall& call, std::string_view key) {
    QUORV_TRY(const boost::json::value* v, dispatch::find_argument(call, key, true));
    auto session = sessions::read_session_value(*v);
    // The reader's message is kept and wrapped in a sentence with the argument's key and the
    // command's name, so the caller learns which argument was bad and why.
    if (!session) return make_error(dispatch::invalid_args_sentence(key, call.name, session.message()));
    return session;
}

// Reads the arguments in a fixed order and stops at the first failure: when both `port` and `tags`
// are bad, the error speaks of `port` alone. The keys are in camelCase and the fields in
// snake_case, so `authMethod` fills `auth_method`; a new field needs its own line here.
Result<sessions::NewSession> new_session_args(const FrontendCall& call) {
    sessions::NewSession s;
    QUORV_TRY(s.name, dispatch::arg<std::string>(call, "name"));
    QUORV_TRY(s.host, dispatch::arg<std::string>(call, "host"));
    // The type holds 0 to 65535. Nothing here turns down 0 as a port.
    QUORV_TRY(s.port, dispatch::arg<std::uint16_t>(call, "port"));
    QUORV_TRY(s.username, dispatch::arg<std::string>(call, "username"));
    QUORV_TRY(s.auth_method, dispatch::arg<sessions::AuthMethod>(call, "authMethod"));
    QUORV_TRY(s.folder_id, dispatch::opt_arg<std::string>(call, "folderId"));
    // Read with `arg`, like the name and the host, and not with `opt_arg` like the folder and the
    // vault around it. A session without tags is therefore an empty list.
    QUORV_TRY(s.tags, dispatch::arg<std::vector<std::string>>(call, "tags"));
    QUORV_TRY(s.vault_id, dispatch::opt_arg<std::string>(call, "vaultId"));
    QUORV_TRY(s.jump_chain, dispatch::opt_arg<std::vector<sessions::JumpHostConfig>>(call, "jumpChain"));
    QUORV_TRY(s.proxy, dispatch::opt_arg<sessions::ProxyConfig>(call, "proxy"));
    QUORV_TRY(s.shell, dispatch::opt_arg<std::string>(call, "shell"));
    QUORV_TRY(s.kind, dispatch::opt_arg<sessions::SessionKind>(call, "kind"));
    QUORV_TRY(s.domain, dispatch::opt_arg<std::string>(call, "domain"));
    QUORV_TRY(s.detected_os, dispatch::opt_arg<std::string>(call, "detectedOs"));
    QUORV_TRY(s.share_path, dispatch::opt_arg<std::string>(call, "sharePath"));
    QUORV_TRY(s.via_session_id, dispatch::opt_arg<std::string>(call, "viaSessionId"));
    QUORV_TRY(s.try_agent_keys, dispatch::opt_arg<bool>(call, "tryAgentKeys"));
    QUORV_TRY(s.ssh_options, dispatch::opt_arg<sessions::SshOptions>(call, "sshOptions"));
    QUORV_TRY(s.wsl_distro, dispatch::opt_arg<std::string>(call, "wslDistro"));
    return s;
}

}  // namespace

asio::awaitable<CommandResult> session_list(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto manager = co_await lock_vault(*state);
    // The list is used directly, without the unwrapping that the folder list gets: this command
    // has no failure path once the app state is found.
    const auto list = co_await sessions::list_sessions(manager->manager);
    co_return dispatch::Reply{sessions::sessions_json(list)};
}

asio::awaitable<CommandResult> session_get(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    // Arguments are read before the lock is taken, so a call with a bad one fails at once and does
    // not wait behind another vault operation. The other commands here keep the same order.
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "sessionId"));
    // Must stay a named local: the lock lasts as long as this object does, and the coroutine may
    // suspend in the store call below while it holds it.
    auto manager = co_await lock_vault(*state);
    QUORV_CO_TRY(auto session, co_await sessions::get_session(manager->manager, std::move(id)));
    co_return reply_session(session);
}

asio::awaitable<CommandResult> session_create(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto entered, new_session_args(call));
    auto manager = co_await lock_vault(*state);
    // `entered` is given up to the store, and the reply is built from the session the store
    // returns, so the caller sees the saved record and not an echo of its arguments.
    QUORV_CO_TRY(auto session, co_await sessions::create_session(manager->manager, std::move(entered)));
    co_return reply_session(session);
}

asio::awaitable<CommandResult> session_update(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    // The whole session comes as one argument; no separate id is read, so the record to update is
    // known only from what this value holds.
    QUORV_CO_TRY(auto session, session_arg(call, "session"));
    auto manager = co_await lock_vault(*state);
    QUORV_CO_TRY(auto saved, co_await sessions::update_session(manager->manager, std::move(session)));
    co_return reply_session(saved);
}

asio::awaitable<CommandResult> session_delete(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto id, dispatch::arg<std::string>(call, "sessionId"));
    auto manager = co_await lock_vault(*state);
    // A failed delete leaves here with the store's error; the null reply is reached only on
    // success.
    QUORV_CO_CHECK(co_await sessions::delete_session(manager->manager, std::move(id)));
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> session_move_to_folder(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto ids, dispatch::arg<std::vector<std::string>>(call, "sessionIds"));
    // Without a folder an empty optional goes on to the store, which is distinct from a folder id
    // that is an empty string.
    QUORV_CO_TRY(auto folder, dispatch::opt_arg<std::string>(call, "folderId"));
    auto manager = co_await lock_vault(*state);
    // All ids go to the store in one call under one lock, so no other command that takes the lock
    // can run between two of the moves. The number answered is the store's own count, which need
    // not be the length of the list given.
    QUORV_CO_TRY(std::uint32_t moved,
                 co_await sessions::move_sessions(manager->manager, std::move(ids), std::move(folder)));
    co_return dispatch::reply(moved);
}

asio::awaitable<CommandResult> session_list_folders(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto manager = co_await lock_vault(*state);
    QUORV_CO_TRY(auto folders, co_await sessions::list_folders(manager->manager));
    // The list goes through the general reply writer, whereas a single folder is written by
    // `folder_json`. A change to a folder's JSON form has to keep the two in step.
    co_return dispatch::reply(folders);
}

asio::awaitable<CommandResult> session_create_folder(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto name, dispatch::arg<std::string>(call, "name"));
    // The parent and the vault are independent and may each be absent; both are passed on as they
    // came, with no default filled in here.
    QUORV_CO_TRY(auto parent, dispatch::opt_arg<std::string>(call, "parentId"));
    QUORV_CO_TRY(auto vault_id, dispatch::opt_arg<std::string>(call, "vaultId"));
    auto manager = co_await lock_vault(*state);
    QUORV_CO_TRY(auto folder, co_await sessions::create_folder(manager->manager, std::move(name),
                                                               std::move(parent), std::move(vault_id)));
    co_return reply_folder(folder);
}

asio::awaitable<CommandResult> session_update_folder_parent(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto folder_id, dispatch::arg<std::string>(call, "folderId"));
    // The parent may be absent, and the store then receives an empty optional in its place.
    QUORV_CO_TRY(auto parent, dispatch::opt_arg<std::string>(call, "parentId"));
    auto manager = co_await lock_vault(*state);
    QUORV_CO_TRY(auto folder, co_await sessions::update_folder_parent(manager->manager, std::move(folder_id),
                                                                      std::move(parent)));
    co_return reply_folder(folder);
}

asio::awaitable<CommandResult> session_delete_folder(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto folder_id, dispatch::arg<std::string>(call, "folderId"));
    auto manager = co_await lock_vault(*state);
    // Only the folder's id is handed over: this body does nothing of its own about sessions or
    // folders inside it.
    QUORV_CO_CHECK(co_await sessions::delete_folder(manager->manager, std::move(folder_id)));
    co_return dispatch::reply_null();
}

// WSL does not exist on this platform: the list is always empty, as for a machine without it.
asio::awaitable<CommandResult> wsl_list_distros(FrontendCall&) {
    // The reply holds finished JSON text, so the empty array is spelled out. The call is ignored
    // and no lock is taken, so this answers with the vault locked too.
    co_return dispatch::Reply{"[]"};
}

}  // namespace quorv::ipc
