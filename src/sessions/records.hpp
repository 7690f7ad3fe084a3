// The saved session record and what it carries (authentication, jump hosts, proxy, SSH options and
// password-manager references), the folder record and the session-log options, with their one JSON
// form. Nested records go through the generic record reader and writer; the session itself has its
// own writer because its `kind` is left out when it is ssh.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/text_source.hpp"
#include "records/traits.hpp"

namespace quorv::sessions {

// A reference to one entry of an outside password manager. `trusted` is computed by the back end
// and never taken from input; `confirm` comes from the front end and is never written back.
struct SecretRef {
    std::string provider;
    std::string entry_id;
    std::optional<std::string> label;
    std::vector<std::string> approvals;
    bool trusted = false;
    bool confirm = false;
    bool operator==(const SecretRef&) const = default;
};
BOOST_DESCRIBE_STRUCT(SecretRef, (), (provider, entry_id, label, approvals, trusted, confirm))

namespace auth {
struct Password {
    std::optional<std::string> password;
    std::optional<SecretRef> password_ref;
    bool operator==(const Password&) const = default;
};
BOOST_DESCRIBE_STRUCT(Password, (), (password, password_ref))
struct Key {
    std::optional<std::string> path;
    std::optional<std::string> passphrase;
    std::optional<std::string> key_content;
    std::optional<std::string> key_id;
    std::optional<SecretRef> passphrase_ref;
    bool operator==(const Key&) const = default;
};
BOOST_DESCRIBE_STRUCT(Key, (), (path, passphrase, key_content, key_id, passphrase_ref))
struct Agent {
    bool operator==(const Agent&) const = default;
};
BOOST_DESCRIBE_STRUCT(Agent, (), ())
}  // namespace auth

// How an SSH login authenticates; tagged by "type".
struct AuthMethod : records::variant_of<auth::Password, auth::Key, auth::Agent> {
    using variant_of::variant_of;
};

struct JumpHostConfig {
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    AuthMethod auth_method;
    bool operator==(const JumpHostConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(JumpHostConfig, (), (host, port, username, auth_method))

// One jump host as the SSH connect command receives it: camelCase, the method as a plain word
// ("password", "key", "agent"; checked when it connects), the credentials in the hop itself. Only
// read, never stored; the two references are also accepted under their snake_case names.
struct JumpHostConnectParams {
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string authMethod;
    std::optional<std::string> password;
    std::optional<std::string> keyPath;
    std::optional<std::string> keyPassphrase;
    std::optional<std::string> keyId;
    std::optional<SecretRef> passwordRef;
    std::optional<SecretRef> keyPassphraseRef;
    bool operator==(const JumpHostConnectParams&) const = default;
};
BOOST_DESCRIBE_STRUCT(JumpHostConnectParams, (),
                      (host, port, username, authMethod, password, keyPath, keyPassphrase, keyId, passwordRef,
                       keyPassphraseRef))

struct ProxyConfig {
    std::string proxy_type;
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<SecretRef> password_ref;
    bool operator==(const ProxyConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxyConfig, (), (proxy_type, host, port, username, password, password_ref))

enum class FileRole { user, system, included };
BOOST_DESCRIBE_ENUM(FileRole, user, system, included)

// One OpenSSH configuration file as it was read when options were imported.
struct ConfigFile {
    std::string path;
    std::string text;
    FileRole role = FileRole::user;
    bool operator==(const ConfigFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(ConfigFile, (), (path, text, role))

struct Imported {
    std::string alias;
    std::vector<ConfigFile> files;
    std::int64_t at = 0;
    bool operator==(const Imported&) const = default;
};
BOOST_DESCRIBE_STRUCT(Imported, (), (alias, files, at))

// A session's own OpenSSH option lines with their approvals.
struct SshOptions {
    std::optional<Imported> imported;
    std::vector<std::string> lines;
    std::vector<std::string> approved_commands;
    std::vector<std::string> accepted_weakenings;
    std::optional<std::vector<std::string>> my_approved_commands;
    std::optional<std::vector<std::string>> my_accepted_weakenings;
    bool operator==(const SshOptions&) const = default;
};
BOOST_DESCRIBE_STRUCT(SshOptions, (),
                      (imported, lines, approved_commands, accepted_weakenings, my_approved_commands,
                       my_accepted_weakenings))

// The program an RDP session asks the server to start on its own instead of the whole desktop
// (RemoteApp): its path or alias, its argument text as typed and its working folder.
struct RemoteAppProgram {
    std::string program;
    std::string arguments;
    std::string working_dir;
    bool operator==(const RemoteAppProgram&) const = default;
};
BOOST_DESCRIBE_STRUCT(RemoteAppProgram, (), (program, arguments, working_dir))

enum class SessionKind { ssh, rdp, vnc, wsl };
BOOST_DESCRIBE_ENUM(SessionKind, ssh, rdp, vnc, wsl)

std::string_view kind_text(SessionKind kind) noexcept;

// One saved session. Members are in their written order.
struct SessionConfig {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    AuthMethod auth_method;
    SessionKind kind = SessionKind::ssh;
    std::optional<std::string> domain;
    std::optional<std::string> share_path;
    std::optional<bool> try_agent_keys;
    std::optional<std::string> via_session_id;
    std::optional<std::string> wsl_distro;
    std::optional<std::string> folder_id;
    std::vector<std::string> tags;
    std::optional<std::string> detected_os;
    std::optional<std::string> vault_id;
    std::optional<std::vector<JumpHostConfig>> jump_chain;
    std::optional<ProxyConfig> proxy;
    std::optional<std::string> shell;
    std::optional<SshOptions> ssh_options;
    std::optional<RemoteAppProgram> remote_app;
    bool operator==(const SessionConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionConfig, (),
                      (id, name, host, port, username, auth_method, kind, domain, share_path, try_agent_keys,
                       via_session_id, wsl_distro, folder_id, tags, detected_os, vault_id, jump_chain, proxy,
                       shell, ssh_options, remote_app))

// A folder of the session tree.
struct Folder {
    std::string id;
    std::string name;
    std::optional<std::string> parent_id;
    std::optional<std::string> vault_id;
    bool operator==(const Folder&) const = default;
};
BOOST_DESCRIBE_STRUCT(Folder, (), (id, name, parent_id, vault_id))

enum class SessionLogMode { printable, all };
BOOST_DESCRIBE_ENUM(SessionLogMode, printable, all)

// How the terminal output of one SSH session is logged (the `sessionLog` argument of ssh_connect).
struct SessionLogConfig {
    SessionLogMode mode = SessionLogMode::printable;
    std::string folder;
    std::string name;
    bool append = true;
    bool header = true;
    bool operator==(const SessionLogConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionLogConfig, (), (mode, folder, name, append, header))

// ---- the session's JSON form --------------------------------------------------------------------

// Appends the session as compact JSON: `kind` only when it is not ssh, `folder_id` always (null at
// the top level), `tags` always, other absent optional members left out.
void write_session(std::string& out, const SessionConfig& session);
// The members write_session leaves out when they are empty (`kind` when it is ssh).
inline constexpr std::string_view kSessionMembersLeftOutWhenEmpty[] = {
    "kind",     "domain",     "share_path", "try_agent_keys", "via_session_id", "wsl_distro", "detected_os",
    "vault_id", "jump_chain", "proxy",      "shell",          "ssh_options",    "remote_app"};
std::string session_json(const SessionConfig& session);
// A JSON array of sessions.
std::string sessions_json(const std::vector<SessionConfig>& sessions);

// Reads one session from stored text; reasons carry " at line L column C".
Result<SessionConfig> read_session_text(std::string_view text);
// Reads one session where it stands in a command's arguments, from the frame's own text (so a
// repeated member is refused like everywhere else); false with the reason set in `s`.
bool read_session(records::TextSource& s, SessionConfig& out);

Result<Folder> read_folder_text(std::string_view text);
std::string folder_json(const Folder& folder);

// Calls f(SecretRef&) for every password-manager reference of the session: its login, its jump
// hosts' logins and its proxy.
template <class F>
void for_each_secret_ref(SessionConfig& session, F&& f);

}  // namespace quorv::sessions

namespace quorv::records {

template <>
struct record_traits<sessions::SecretRef> {
    static constexpr std::string_view name = "SecretRef";
    static constexpr std::string_view omit_empty[] = {"label", "approvals", "trusted", "confirm"};
    static constexpr std::string_view defaults[] = {"approvals", "trusted", "confirm"};
};
template <>
struct record_traits<sessions::auth::Password> {
    static constexpr std::string_view omit_empty[] = {"password", "password_ref"};
};
template <>
struct record_traits<sessions::auth::Key> {
    static constexpr std::string_view omit_empty[] = {"path", "passphrase", "key_content", "key_id",
                                                      "passphrase_ref"};
};
template <>
struct record_traits<sessions::AuthMethod> {
    static constexpr std::string_view name = "AuthMethod";
    static constexpr std::string_view tag = "type";
    static constexpr std::string_view names[] = {"Password", "Key", "Agent"};
    static constexpr std::string_view variant_names[] = {"Password", "Key", "Agent"};
};
template <>
struct record_traits<sessions::JumpHostConfig> {
    static constexpr std::string_view name = "JumpHostConfig";
};
template <>
struct record_traits<sessions::JumpHostConnectParams> {
    static constexpr std::string_view name = "JumpHostConnectParams";
    static constexpr alias aliases[] = {{"passwordRef", "password_ref"},
                                        {"keyPassphraseRef", "key_passphrase_ref"}};
};
template <>
struct record_traits<sessions::ProxyConfig> {
    static constexpr std::string_view name = "ProxyConfig";
    static constexpr std::string_view omit_empty[] = {"username", "password", "password_ref"};
};
template <>
struct record_traits<sessions::ConfigFile> {
    static constexpr std::string_view name = "ConfigFile";
};
template <>
struct record_traits<sessions::Imported> {
    static constexpr std::string_view name = "Imported";
};
template <>
struct record_traits<sessions::SshOptions> {
    static constexpr std::string_view name = "SshOptions";
    static constexpr std::string_view omit_empty[] = {"imported",
                                                      "lines",
                                                      "approved_commands",
                                                      "accepted_weakenings",
                                                      "my_approved_commands",
                                                      "my_accepted_weakenings"};
    static constexpr std::string_view defaults[] = {"lines", "approved_commands", "accepted_weakenings"};
};
template <>
struct record_traits<sessions::RemoteAppProgram> {
    static constexpr std::string_view name = "RemoteAppProgram";
    static constexpr std::string_view defaults[] = {"arguments", "working_dir"};
};
template <>
struct record_traits<sessions::SessionConfig> {
    static constexpr std::string_view name = "SessionConfig";
    static constexpr std::string_view defaults[] = {"kind"};
};
template <>
struct record_traits<sessions::Folder> {
    static constexpr std::string_view name = "Folder";
    static constexpr std::string_view omit_empty[] = {"vault_id"};
};
template <>
struct record_traits<sessions::SessionLogConfig> {
    static constexpr std::string_view name = "SessionLogConfig";
    static constexpr std::string_view defaults[] = {"folder", "append", "header"};
};

}  // namespace quorv::records

namespace quorv::sessions {

template <class F>
void for_each_secret_ref(SessionConfig& session, F&& f) {
    const auto in_auth = [&](AuthMethod& method) {
        if (auto* p = std::get_if<auth::Password>(&method.as_variant()); p && p->password_ref)
            f(*p->password_ref);
        if (auto* k = std::get_if<auth::Key>(&method.as_variant()); k && k->passphrase_ref)
            f(*k->passphrase_ref);
    };
    in_auth(session.auth_method);
    if (session.jump_chain)
        for (auto& hop : *session.jump_chain) in_auth(hop.auth_method);
    if (session.proxy && session.proxy->password_ref) f(*session.proxy->password_ref);
}

}  // namespace quorv::sessions
