/*
 * Passes the text fields of a session or folder one by one to check_length with the vault's limits
 * and stops at the first that fails. The order of the checks therefore decides which message the
 * user gets when several fields are too long. Optional parts, such as jump hosts, the proxy and
 * the RemoteApp program, are looked at only when present.
 */
#include "sessions/limits.hpp"

#include <fmt/format.h>

#include "records/remote_app_text.hpp"
#include "vault/limits.hpp"

namespace quorv::sessions {

namespace {
using vault::check_length;

// An absent id passes, since there is nothing to measure.
Status check_id(std::string_view what, const std::optional<std::string>& id) {
    return id ? check_length(what, *id, vault::kMaxIdChars) : ok_status();
}
Status check_remote_app(const RemoteAppProgram& app) {
    // The working folder goes before the arguments, unlike the member order of RemoteAppProgram;
    // all three are strings, so a swap would still compile.
    return records::check_remote_app_launch(app.program, app.working_dir, app.arguments);
}

}  // namespace

Status check_session_lengths(const SessionConfig& session) {
    QUORV_CHECK(check_length("Session name", session.name, vault::kMaxNameChars));
    QUORV_CHECK(check_length("Host", session.host, vault::kMaxHostChars));
    QUORV_CHECK(check_length("User name", session.username, vault::kMaxUserNameChars));
    QUORV_CHECK(check_length("Session id", session.id, vault::kMaxIdChars));
    QUORV_CHECK(check_id("Folder id", session.folder_id));
    QUORV_CHECK(check_id("Vault id", session.vault_id));
    // Shares its label with the session's own id, so the message alone does not tell which was too
    // long.
    QUORV_CHECK(check_id("Session id", session.via_session_id));
    for (const std::string& tag : session.tags) QUORV_CHECK(check_length("Tag", tag, vault::kMaxNameChars));
    if (session.jump_chain) {
        for (const JumpHostConfig& jump : *session.jump_chain) {
            QUORV_CHECK(check_length("Jump host", jump.host, vault::kMaxHostChars));
            QUORV_CHECK(check_length("Jump host user name", jump.username, vault::kMaxUserNameChars));
        }
    }
    if (session.proxy) {
        QUORV_CHECK(check_length("Proxy host", session.proxy->host, vault::kMaxHostChars));
        if (session.proxy->username)
            QUORV_CHECK(check_length("Proxy user name", *session.proxy->username, vault::kMaxUserNameChars));
    }
    if (session.remote_app) QUORV_CHECK(check_remote_app(*session.remote_app));
    return ok_status();
}

Status check_folder_lengths(const std::string& name, const std::optional<std::string>& parent_id,
                            const std::optional<std::string>& vault_id) {
    QUORV_CHECK(check_length("Folder name", name, vault::kMaxNameChars));
    QUORV_CHECK(check_id("Folder id", parent_id));
    return check_id("Vault id", vault_id);
}

}  // namespace quorv::sessions
