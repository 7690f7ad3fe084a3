/*
 * Prepares and checks what a terminal connection needs before it is opened: the login for the
 * target and each jump host, the secrets to fetch, and the options that still lack approval.
 * Secret handling has three parts: listing the wanted slots, comparing the request with the saved
 * session, and looking up the reference of a slot in that session. For a connection without a
 * saved session, the list of held-back options feeds the text of the refusal. The functions keep
 * no state between calls and report failures through their results.
 */
#include "ssh/terminal_connect/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "sessions/route_login.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/report.hpp"
#include "ssh/sshconf/session_resolution.hpp"
#include "ssh/sshconf/transport_config.hpp"

namespace quorv::ssh::terminal_connect {

using sessions::JumpHostConnectParams;
using ssh::client::SshLogin;

// Fills only the fields that belong to the chosen method, so a password handed in along with "key"
// is dropped. `try_agent_keys` counts only for "key"; "agent" always turns the agent on. The words
// are compared exactly, and any other word is an error.
Result<SshLogin> build_login(std::string_view word, std::optional<std::string> password,
                             ssh::client::KeySource key_source, std::optional<std::string> key_passphrase,
                             bool try_agent_keys) {
    SshLogin login;
    if (word == "agent") {
        login.use_agent = true;
        return login;
    }
    if (word == "key") {
        // The monostate alternative means that no key was chosen. It is refused only here, so the
        // other methods may pass an empty key source.
        if (std::holds_alternative<std::monostate>(key_source))
            return make_error(Errc::invalid_argument, std::string(sessions::kKeyAuthNeedsKey));
        login.key_source = std::move(key_source);
        login.key_passphrase = std::move(key_passphrase);
        login.use_agent = try_agent_keys;
        return login;
    }
    if (word == "password") {
        // Only a missing password is refused; an empty string counts as given and is passed on.
        if (!password) return make_error(Errc::invalid_argument, std::string(kPasswordRequired));
        login.password = std::move(password);
        return login;
    }
    return make_error(Errc::invalid_argument, fmt::format("Unknown auth method: {}", word));
}

// Asks only for secrets that the chosen method uses and that have a reference, so a stored
// passphrase is not requested for a password login. The target's slot comes first, then those of
// the hops in order, or that of the proxy.
std::vector<std::string> wanted_secret_slots(
    std::string_view word, bool password_ref, bool passphrase_ref,
    const std::optional<std::vector<JumpHostConnectParams>>& jump_hosts,
    const std::optional<sessions::ProxyConfig>& proxy) {
    std::vector<std::string> slots;
    if (word == "password" && password_ref) slots.emplace_back("password");
    if (word == "key" && passphrase_ref) slots.emplace_back("passphrase");
    const bool jumps = jump_hosts && !jump_hosts->empty();
    if (jumps) {
        // The number in the slot is the hop's place in the whole list, counting hops that need no
        // secret. If only the second hop has a password reference, its slot is "jump:1:password".
        for (std::size_t i = 0; i < jump_hosts->size(); ++i) {
            const JumpHostConnectParams& hop = (*jump_hosts)[i];
            if (hop.authMethod == "password" && hop.passwordRef)
                slots.push_back(fmt::format("jump:{}:{}", i, "password"));
            if (hop.authMethod == "key" && hop.keyPassphraseRef)
                slots.push_back(fmt::format("jump:{}:{}", i, "passphrase"));
        }
    }
    // With at least one jump host the proxy's secret is not requested, even if a proxy is set. An
    // empty hop list counts as no jump hosts.
    if (!jumps && proxy && proxy->password_ref) slots.emplace_back("proxy");
    return slots;
}

namespace {

bool proxies_agree(const std::optional<sessions::ProxyConfig>& saved,
                   const std::optional<sessions::ProxyConfig>& asked) {
    // Two absent proxies agree, and one absent proxy never agrees with a present one. This also
    // guards the dereferences below.
    if (!saved || !asked) return !saved && !asked;
    // A missing user name and an empty one count as the same, so a form that sends "" still
    // matches a session that stored none.
    return saved->proxy_type == asked->proxy_type && saved->host == asked->host &&
           saved->port == asked->port && saved->username.value_or("") == asked->username.value_or("");
}

bool hops_agree(const std::optional<std::vector<sessions::JumpHostConfig>>& saved,
                const std::optional<std::vector<JumpHostConnectParams>>& asked) {
    // A missing chain and an empty one both count as zero hops. The comparison goes by position,
    // so the same hops in another order do not agree.
    const std::size_t n = saved ? saved->size() : 0;
    if (n != (asked ? asked->size() : 0)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = (*saved)[i];
        const auto& b = (*asked)[i];
        if (a.host != b.host || a.port != b.port || a.username != b.username) return false;
    }
    return true;
}

}  // namespace

// Ties the session's password manager entries to the route they were saved for: the target, every
// hop and the proxy must all agree, or the request is refused. Host and user names are compared
// exactly, so a different letter case in the host already counts as a mismatch.
Status check_ssh_connection_matches_session(
    const sessions::SessionConfig& session, std::string_view host, std::uint16_t port, std::string_view user,
    const std::optional<std::vector<JumpHostConnectParams>>& jump_hosts,
    const std::optional<sessions::ProxyConfig>& proxy) {
    const bool same = session.kind == sessions::SessionKind::ssh && session.host == host &&
                      session.port == port && session.username == user &&
                      hops_agree(session.jump_chain, jump_hosts) && proxies_agree(session.proxy, proxy);
    if (same) return {};
    return make_error(Errc::refused,
                      fmt::format("This connection does not match the saved session '{}', so its password "
                                  "manager entries are not used. Reload the session list and connect again.",
                                  session.name));
}

// Hands back a copy of the reference, so the result does not depend on `session` staying alive. A
// slot can be missing when the saved session changed after the caller listed its slots, hence the
// advice to reload.
Result<sessions::SecretRef> session_ref_for_slot(const sessions::SessionConfig& session,
                                                 std::string_view slot) {
    if (const sessions::SecretRef* ref = sessions::find_ref_slot(session, slot)) return *ref;
    return make_error(Errc::not_found,
                      fmt::format("The saved session '{}' has no password manager entry for this login any "
                                  "more. Reload the session list and connect again.",
                                  session.name));
}

// Resolves the options for this host, port and user and returns what still waits for approval,
// weakenings first and then commands in quotes. An empty list means that nothing was held back.
std::vector<std::string> held_back_options(const ssh::sshconf::SessionOptionsInput& options,
                                           std::string_view host, std::uint16_t port, std::string_view user) {
    namespace sc = ssh::sshconf;
    sc::SystemConfigEnv base(options.approved_commands);
    const sc::SessionResolution resolution = sc::resolve_session_config(options, host, port, user, base);
    const sc::LibraryAlgorithms& library = sc::LibraryAlgorithms::installed();
    // The same `library` supplies the defaults and filters the configured names, so both work from
    // one set of algorithms. The flag is inverted: own lines are trusted exactly when
    // `lines_checked` is false.
    const sc::ConnectionOptions transport =
        sc::apply_transport_config(resolution.resolved.options, sc::default_library_config(library),
                                   options.accepted_weakenings, !options.lines_checked, library);
    const sc::SshOptionsReport report =
        sc::build_options_report(resolution.resolved, transport, resolution.problems, resolution.unapproved);
    std::vector<std::string> held;
    for (const sc::ReportWeakening& w : report.weakenings)
        if (!w.accepted) held.push_back(fmt::format("{} {}", w.keyword, w.value));
    for (const std::string& command : report.commands)
        if (std::find(options.approved_commands.begin(), options.approved_commands.end(), command) ==
            options.approved_commands.end())
            held.push_back(fmt::format("\"{}\"", command));
    return held;
}

// Expects at least one item, since the sentence would otherwise name nothing. Two items "A" and
// "B" are joined as "A, B".
std::string held_back_refusal(const std::vector<std::string>& held_back) {
    std::string list;
    for (const std::string& item : held_back) list += (list.empty() ? "" : ", ") + item;
    return fmt::format(
        "This connection names no saved session, so its SSH options that need your approval were not "
        "applied and it was not opened: {}. Save it as a session and approve them in its SSH options.",
        list);
}

// Moves the options into a shared object that can no longer be changed through this pointer, so
// copies of a hop target can share one set.
std::shared_ptr<const ssh::sshconf::SessionOptions> finish_host_settings(
    ssh::sshconf::SessionOptions options) {
    return std::make_shared<const ssh::sshconf::SessionOptions>(std::move(options));
}

Result<ssh::client::HopTarget> build_jump_hop(const JumpHostConnectParams& hop,
                                              std::optional<ssh::flow::KeyMaterial> key,
                                              const ssh::sshconf::SessionOptionsInput* options) {
    // Needed for every hop whatever its login method, so a caller must pass key material, possibly
    // with an empty key source, for password and agent hops too.
    if (!key) return make_error(Errc::invalid_argument, std::string(kJumpKeyUnresolved));
    std::optional<std::string> passphrase = std::move(key->passphrase);
    // A non-empty passphrase given with the hop wins over the one that came with the key; an empty
    // one is ignored and does not erase it.
    if (hop.keyPassphrase && !hop.keyPassphrase->empty()) passphrase = hop.keyPassphrase;
    // The final false means that a hop with a key does not try agent keys as well; a hop whose
    // method is "agent" still uses the agent.
    QUORV_TRY(SshLogin login,
              build_login(hop.authMethod, hop.password, key->key_source, std::move(passphrase), false));
    ssh::client::HopTarget target;
    target.login = std::move(login);
    target.host = hop.host;
    target.user = hop.username;
    target.port = hop.port;
    target.options = finish_host_settings(
        ssh::sshconf::build_session_options(options, hop.host, hop.port, hop.username, true));
    return target;
}

}  // namespace quorv::ssh::terminal_connect
