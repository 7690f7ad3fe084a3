/*
 * Writes sessions and folders as JSON and reads them back. Folders go through the generic record
 * code both ways; sessions are read by it but written member by member here. Both session readers
 * clear the trust flag of every password-manager reference before handing the session on.
 */
#include "sessions/records.hpp"

#include "records/records.hpp"

namespace quorv::sessions {

namespace {

// Values read from input never carry a computed trust flag.
void clear_trusted(SessionConfig& session) {
    for_each_secret_ref(session, [](SecretRef& ref) { ref.trusted = false; });
}

// Starts with a comma, so it may only follow a member already written.
template <class T>
void member(std::string& out, std::string_view key, const T& value) {
    out.push_back(',');
    records::append_escaped(out, key);
    out.push_back(':');
    records::write(out, value);
}

// Tests presence, not the value: try_agent_keys set to false is still written, and only an unset
// one is left out.
template <class T>
void optional_member(std::string& out, std::string_view key, const std::optional<T>& value) {
    if (value) member(out, key, *value);
}

}  // namespace

std::string_view kind_text(SessionKind kind) noexcept {
    switch (kind) {
        case SessionKind::rdp:
            return "rdp";
        case SessionKind::vnc:
            return "vnc";
        case SessionKind::wsl:
            return "wsl";
        // Leaves the switch for the shared return, which also gives a result for values outside
        // the enumeration.
        case SessionKind::ssh:
            break;
    }
    return "ssh";
}

// Which members are conditional here must agree with kSessionMembersLeftOutWhenEmpty in the
// header.
void write_session(std::string& out, const SessionConfig& s) {
    out.append("{\"id\":");
    records::append_escaped(out, s.id);
    member(out, "name", s.name);
    member(out, "host", s.host);
    member(out, "port", s.port);
    member(out, "username", s.username);
    member(out, "auth_method", s.auth_method);
    if (s.kind != SessionKind::ssh) member(out, "kind", s.kind);
    optional_member(out, "domain", s.domain);
    optional_member(out, "share_path", s.share_path);
    optional_member(out, "try_agent_keys", s.try_agent_keys);
    optional_member(out, "via_session_id", s.via_session_id);
    optional_member(out, "wsl_distro", s.wsl_distro);
    // Uses member although the field is optional, so a session without a folder gets an explicit
    // null.
    member(out, "folder_id", s.folder_id);
    member(out, "tags", s.tags);
    optional_member(out, "detected_os", s.detected_os);
    optional_member(out, "vault_id", s.vault_id);
    optional_member(out, "jump_chain", s.jump_chain);
    optional_member(out, "proxy", s.proxy);
    optional_member(out, "shell", s.shell);
    optional_member(out, "ssh_options", s.ssh_options);
    optional_member(out, "remote_app", s.remote_app);
    out.push_back('}');
}

std::string session_json(const SessionConfig& session) {
    std::string out;
    out.reserve(256);
    write_session(out, session);
    return out;
}

std::string sessions_json(const std::vector<SessionConfig>& sessions) {
    std::string out;
    // The sizes are only estimates to limit regrowth; longer sessions still fit.
    out.reserve(64 + sessions.size() * 256);
    out.push_back('[');
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (i != 0) out.push_back(',');
        write_session(out, sessions[i]);
    }
    out.push_back(']');
    return out;
}

Result<SessionConfig> read_session_text(std::string_view text) {
    auto session = records::from_json<SessionConfig>(text);
    if (session) clear_trusted(*session);
    return session;
}

bool read_session(records::TextSource& s, SessionConfig& out) {
    if (!records::detail::read_value(s, out)) return false;
    // Reached only after a full read; on false the flags in out have not been cleared.
    clear_trusted(out);
    return true;
}

Result<Folder> read_folder_text(std::string_view text) {
    return records::from_json<Folder>(text);
}

std::string folder_json(const Folder& folder) {
    return records::to_json(folder);
}

}  // namespace quorv::sessions
