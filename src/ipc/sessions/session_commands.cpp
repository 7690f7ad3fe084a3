// The saved-session and folder commands: each body calls the session store and answers with the
// records in their stored JSON form; the command layer holds the vault lock around it.
#include <boost/json/value.hpp>

#include "ipc/sessions/commands.hpp"
#include "records/reader.hpp"

namespace quorv::ipc::session_cmd {

namespace {

// A session in its stored JSON form (sessions::write_session), not the records writer's.
dispatch::JsonOf<sessions::SessionConfig> session_reply(const sessions::SessionConfig& session) {
    // The text is already JSON and is only wrapped with its type, so it must not be serialized
    // again.
    return {sessions::session_json(session)};
}

}  // namespace

// Lets the `session` argument go through the same reader as a stored record, so both accept the
// same fields. The reader's verdict is returned unchanged.
bool read_argument(records::TextSource& s, SessionArgument& out) {
    return sessions::read_session(s, out.config);
}

Task<dispatch::JsonOf<std::vector<sessions::SessionConfig>>> session_list(VaultState& vault) {
    // The result is a plain list with nothing to unwrap, so no error is returned from here.
    const auto list = co_await sessions::list_sessions(vault.manager);
    co_return dispatch::JsonOf<std::vector<sessions::SessionConfig>>{sessions::sessions_json(list)};
}

Task<dispatch::JsonOf<sessions::SessionConfig>> session_get(VaultState& vault, SessionIdArgs& args) {
    // The id is moved out of the argument record and is spent from here on.
    QUORV_CO_TRY(auto session, co_await sessions::get_session(vault.manager, std::move(args.sessionId)));
    co_return session_reply(session);
}

Task<dispatch::JsonOf<sessions::SessionConfig>> session_create(VaultState& vault, NewSessionArgs& a) {
    // Filled by position, so the order must follow the members of `sessions::NewSession`.
    // Neighbours such as `domain`, `detectedOs` and `sharePath` share one type: swapping two of
    // them would still compile and would save each value under the other's name.
    sessions::NewSession entered{std::move(a.name),         std::move(a.host),       a.port,
                                 std::move(a.username),     std::move(a.authMethod), std::move(a.folderId),
                                 std::move(a.tags),         std::move(a.vaultId),    std::move(a.jumpChain),
                                 std::move(a.proxy),        std::move(a.shell),      a.kind,
                                 std::move(a.domain),       std::move(a.detectedOs), std::move(a.sharePath),
                                 std::move(a.viaSessionId), a.tryAgentKeys,          std::move(a.sshOptions),
                                 std::move(a.wslDistro),    std::move(a.remoteApp)};
    // The answer is made from the session the store returns, since `entered` has been moved away.
    QUORV_CO_TRY(auto session, co_await sessions::create_session(vault.manager, std::move(entered)));
    co_return session_reply(session);
}

Task<dispatch::JsonOf<sessions::SessionConfig>> session_update(VaultState& vault, UpdateArgs& args) {
    // Only the wrapped configuration goes on to the store; the reply shows the record as the store
    // returned it.
    QUORV_CO_TRY(auto saved,
                 co_await sessions::update_session(vault.manager, std::move(args.session.config)));
    co_return session_reply(saved);
}

Task<void> session_delete(VaultState& vault, SessionIdArgs& args) {
    // The store's result is passed through whole, so its error reaches the caller unchanged.
    co_return co_await sessions::delete_session(vault.manager, std::move(args.sessionId));
}

Task<std::uint32_t> session_move_to_folder(VaultState& vault, MoveArgs& args) {
    // One call moves the whole batch, and the count or the error it yields is the command's
    // answer.
    co_return co_await sessions::move_sessions(vault.manager, std::move(args.sessionIds),
                                               std::move(args.folderId));
}

Task<std::vector<sessions::Folder>> session_list_folders(VaultState& vault) {
    // No JSON is built here: the records are returned as they are and written out by the caller.
    co_return co_await sessions::list_folders(vault.manager);
}

Task<sessions::Folder> session_create_folder(VaultState& vault, CreateFolderArgs& args) {
    // The parent and the vault stay optional all the way to the store; no default is chosen here.
    QUORV_CO_TRY(auto folder,
                 co_await sessions::create_folder(vault.manager, std::move(args.name),
                                                  std::move(args.parentId), std::move(args.vaultId)));
    co_return folder;
}

Task<sessions::Folder> session_update_folder_parent(VaultState& vault, FolderParentArgs& args) {
    // An absent parent reaches the store as an empty optional, not as an empty id.
    QUORV_CO_TRY(auto folder, co_await sessions::update_folder_parent(vault.manager, std::move(args.folderId),
                                                                      std::move(args.parentId)));
    co_return folder;
}

Task<void> session_delete_folder(VaultState& vault, FolderIdArgs& args) {
    // Adds no handling of the folder's contents; the store call is the whole operation.
    co_return co_await sessions::delete_folder(vault.manager, std::move(args.folderId));
}

// WSL does not exist on this platform: the list is always empty, as for a machine without it.
Task<std::vector<std::string>> wsl_list_distros(dispatch::FrontendCall&) {
    // An empty vector is a successful answer, so a caller sees no distributions and not an error.
    co_return std::vector<std::string>{};
}

}  // namespace quorv::ipc::session_cmd
