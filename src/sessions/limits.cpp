#include "sessions/limits.hpp"

#include <fmt/format.h>

#include "text/utf16.hpp"
#include "text/utf8.hpp"
#include "vault/limits.hpp"

namespace quorv::sessions {

namespace {
using vault::check_length;

Status check_id(std::string_view what, const std::optional<std::string>& id) {
    return id ? check_length(what, *id, vault::kMaxIdChars) : ok_status();
}
// A RemoteApp text as the protocol's execute request carries it (UTF-16 units), with the sentences
// rdp_connect answers for the same texts, so a program saved here also connects.
Status check_launch_text(std::string_view what, std::string_view text, std::size_t limit, bool required) {
    if (!text::is_valid_utf8(text))
        return make_error(Errc::invalid_argument, fmt::format("RAIL client request: {} is not UTF-8", what));
    const std::size_t units = text::utf16_length(text);
    if (required && units == 0)
        return make_error(Errc::invalid_argument, fmt::format("RAIL client request: {} is empty", what));
    if (units > limit)
        return make_error(Errc::invalid_argument,
                          fmt::format("RAIL client request: {} is longer than {} characters", what, limit));
    return ok_status();
}

Status check_remote_app(const RemoteAppProgram& app) {
    QUORV_CHECK(check_launch_text("the program", app.program, 260, true));
    QUORV_CHECK(check_launch_text("the working folder", app.working_dir, 260, false));
    return check_launch_text("the argument text", app.arguments, 8000, false);
}

}  // namespace

Status check_session_lengths(const SessionConfig& session) {
    QUORV_CHECK(check_length("Session name", session.name, vault::kMaxNameChars));
    QUORV_CHECK(check_length("Host", session.host, vault::kMaxHostChars));
    QUORV_CHECK(check_length("User name", session.username, vault::kMaxUserNameChars));
    QUORV_CHECK(check_length("Session id", session.id, vault::kMaxIdChars));
    QUORV_CHECK(check_id("Folder id", session.folder_id));
    QUORV_CHECK(check_id("Vault id", session.vault_id));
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
