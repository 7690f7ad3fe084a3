/*
 * Turns a resolved configuration and the user's approvals into the settings one session runs with.
 * build_session_options is the entry: it resolves the configuration and passes it to
 * session_options_from, which builds the transport settings first, because the later gates ask
 * them which weakenings are accepted. Commands and provider libraries are compared with the
 * approved texts; what is not approved is left out or, for ProxyCommand, refuses the connection.
 * An auxiliary connection gets no control sharing, forwarding or session channel.
 */
#include "ssh/sshconf/session_options.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/host_key_policy.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/session_log.hpp"
#include "ssh/sshconf/transport_config.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Compared with whole entries of the key exchange's method list, so it must be spelt exactly as
// that list spells it.
constexpr std::string_view kGroup1Method = "gss-group1-sha1-toWM5Slw5Ew8Mqkay+al2g==";

// The list used when HostbasedAcceptedAlgorithms is unset, and the base its modifiers work on. It
// has no ssh-rsa or ssh-dss entry, so using it as it stands needs no accepted weakening.
// Certificate types come before plain keys.
const std::vector<std::string>& hostbased_defaults() {
    static const std::vector<std::string> names = {"ssh-ed25519-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp256-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp384-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp521-cert-v01@openssh.com",
                                                   "sk-ssh-ed25519-cert-v01@openssh.com",
                                                   "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
                                                   "rsa-sha2-512-cert-v01@openssh.com",
                                                   "rsa-sha2-256-cert-v01@openssh.com",
                                                   "ssh-ed25519",
                                                   "ecdsa-sha2-nistp256",
                                                   "ecdsa-sha2-nistp384",
                                                   "ecdsa-sha2-nistp521",
                                                   "sk-ssh-ed25519@openssh.com",
                                                   "sk-ecdsa-sha2-nistp256@openssh.com",
                                                   "rsa-sha2-512",
                                                   "rsa-sha2-256"};
    return names;
}

// The names a modifier can work with: the sixteen defaults and six more, namely the plain and
// certificate forms of webauthn-sk-ecdsa, ssh-rsa and ssh-dss. A name added to the defaults
// belongs here too.
const std::vector<std::string>& hostbased_supported() {
    static const std::vector<std::string> names = {"ssh-ed25519",
                                                   "ssh-ed25519-cert-v01@openssh.com",
                                                   "sk-ssh-ed25519@openssh.com",
                                                   "sk-ssh-ed25519-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp256",
                                                   "ecdsa-sha2-nistp256-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp384",
                                                   "ecdsa-sha2-nistp384-cert-v01@openssh.com",
                                                   "ecdsa-sha2-nistp521",
                                                   "ecdsa-sha2-nistp521-cert-v01@openssh.com",
                                                   "sk-ecdsa-sha2-nistp256@openssh.com",
                                                   "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
                                                   "webauthn-sk-ecdsa-sha2-nistp256@openssh.com",
                                                   "webauthn-sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
                                                   "ssh-rsa",
                                                   "ssh-rsa-cert-v01@openssh.com",
                                                   "rsa-sha2-256",
                                                   "rsa-sha2-256-cert-v01@openssh.com",
                                                   "rsa-sha2-512",
                                                   "rsa-sha2-512-cert-v01@openssh.com",
                                                   "ssh-dss",
                                                   "ssh-dss-cert-v01@openssh.com"};
    return names;
}

// IdentityFile and CertificateFile: "~", %-tokens and ${NAME}; a value that does not expand is
// left out.
std::vector<std::string> expanded_paths(const std::vector<PathEntry>& entries, const SessionResolution& r,
                                        const Environment& env) {
    const EnvLookup lookup = [&env](const std::string& name) { return env.get(name); };
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const PathEntry& e : entries) {
        // The home prefix is replaced before the tokens are expanded, so a "~" that comes out of a
        // token is not taken for the home directory.
        auto expanded = expand_config_tokens(expand_home_prefix(e.path, r.home_dir), r.tokens,
                                             ExpansionMode::client, true, lookup);
        if (!expanded) {
            QLOG_WARN(session_log_target, "ssh_config: {}: {}", e.path, expanded.message());
            // Leaving an entry out makes the result shorter than `entries`, so positions in the
            // two lists need not correspond.
            continue;
        }
        out.push_back(std::move(*expanded));
    }
    return out;
}

// None means no persistence, while zero seconds is the value for "yes"; callers must not treat the
// two alike.
std::optional<std::chrono::seconds> control_persist(std::optional<std::string_view> value) {
    if (!value || *value == "no" || *value == "false") return std::nullopt;
    if (*value == "yes" || *value == "true") return std::chrono::seconds(0);
    const std::optional<double> seconds = parse_time_value(*value);
    // Negative times and those above the largest 32-bit signed integer are turned into none, which
    // also keeps the cast below in range. The cast drops any fraction of a second.
    if (!seconds || *seconds < 0 || *seconds > 2147483647.0) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
}

ControlSharing control_sharing(const ResolvedConfig& o) {
    ControlSharing out;
    const auto path = o.first(Keyword::ControlPath);
    if (path && !is_none(*path)) out.path = std::string(*path);
    const auto mode = o.first(Keyword::ControlMaster);
    // An unset option equals none of the texts and so ends as `no`, as does a word that is not
    // listed. The comparison is case-sensitive.
    out.mode = mode == "yes"       ? ControlMasterMode::yes
               : mode == "auto"    ? ControlMasterMode::automatic
               : mode == "ask"     ? ControlMasterMode::ask
               : mode == "autoask" ? ControlMasterMode::autoask
                                   : ControlMasterMode::no;
    out.persist = control_persist(o.first(Keyword::ControlPersist));
    return out;
}

// Takes back what build_auth_options set up but the user has not accepted. It changes `auth` in
// place, so it has to run before `auth` is moved into the session options.
void gate_gssapi(AuthOptions& auth, const ResolvedConfig& o, const ConnectionOptions& transport) {
    const bool accepted = is_weakening_accepted(transport, o, Keyword::GSSAPIDelegateCredentials, "yes");
    if (!accepted) {
        if (auth.gss_login && auth.gss_login->delegate_credentials) {
            QLOG_WARN(session_log_target, "GSSAPIDelegateCredentials yes waits for approval; not delegating");
            auth.gss_login->delegate_credentials = false;
        }
        // Delegation is held in two places, for login and for key exchange, and both must be
        // switched off; clearing one would leave the other delegating.
        if (auth.gss_kex) auth.gss_kex->identity.delegate_credentials = false;
    }
    if (auth.gss_kex && list_contains(auth.gss_kex->method_prefixes, kGroup1Method)) {
        // Acceptance is asked for the option's whole value, not for the single method, so a
        // changed list needs to be accepted again.
        const std::string value(o.first(Keyword::GSSAPIKexAlgorithms).value_or(""));
        if (!is_weakening_accepted(transport, o, Keyword::GSSAPIKexAlgorithms, value)) {
            QLOG_WARN(session_log_target,
                      "GSSAPIKexAlgorithms: gss-group1-sha1- waits for approval; not offered");
            auto& m = auth.gss_kex->method_prefixes;
            // Only this method is removed; the other key exchange methods stay on offer.
            m.erase(std::remove(m.begin(), m.end(), kGroup1Method), m.end());
        }
    }
}

// None means host-based authentication is off. An empty list is a different result: it is on, but
// no algorithm is left.
std::optional<std::vector<std::string>> hostbased_key_types(const ResolvedConfig& o,
                                                            const ConnectionOptions& transport) {
    if (o.first(Keyword::HostbasedAuthentication) != "yes") return std::nullopt;
    const auto value = o.first(Keyword::HostbasedAcceptedAlgorithms);
    if (!value) return hostbased_defaults();
    // The modifiers work on the defaults: "+ssh-rsa" asks for the defaults with ssh-rsa added.
    std::vector<std::string> names =
        apply_algorithm_modifiers(*value, hostbased_defaults(), hostbased_supported()).result;
    // Without acceptance the ssh-rsa and ssh-dss names go, certificate forms included, because the
    // test is on the prefix; the rsa-sha2 names do not match it. For "+ssh-rsa" that leaves the
    // defaults.
    if (!is_weakening_accepted(transport, o, Keyword::HostbasedAcceptedAlgorithms, *value)) {
        std::erase_if(
            names, [](const std::string& n) { return n.starts_with("ssh-rsa") || n.starts_with("ssh-dss"); });
    }
    return names;
}

// Gives the provider only if its text is in the approved list; unset, "none" and unapproved values
// give none, the last with a warning. The session goes on without it.
std::optional<std::string> pkcs11_provider(const ResolvedConfig& o,
                                           const std::vector<std::string>& approved) {
    const auto value = o.first(Keyword::PKCS11Provider);
    if (!value || is_none(*value)) return std::nullopt;
    if (list_contains(approved, *value)) return std::string(*value);
    QLOG_WARN(session_log_target,
              "PKCS11Provider {} waits for your approval in the session's SSH options; not loading it",
              *value);
    return std::nullopt;
}

// Works with two forms of the option: `value` is the text as written, while
// `auth.security_key_provider` is what build_auth_options made of it. The built-in and disabled
// cases are judged by the second, approval by the first.
void gate_security_key_provider(AuthOptions& auth, const ResolvedConfig& o,
                                const std::vector<std::string>& approved) {
    const auto value = o.first(Keyword::SecurityKeyProvider);
    if (!value) return;
    // The option is written but produced no provider, as when it names a variable that is not set;
    // there is nothing to clear, so a warning is enough.
    if (!auth.security_key_provider) {
        QLOG_WARN(session_log_target, "SecurityKeyProvider: {} is not set; disabling", *value);
        return;
    }
    // "internal" loads no outside library, so it needs no approval.
    if (*auth.security_key_provider == "internal") return;
    if (*auth.security_key_provider == "none") {
        auth.security_key_provider.reset();
        return;
    }
    // The approval is of the text as written (for "$NAME", not the path it names today).
    if (list_contains(approved, *value)) return;
    QLOG_WARN(
        session_log_target,
        "SecurityKeyProvider {} waits for your approval in the session's SSH options; security keys skipped",
        *value);
    auth.security_key_provider.reset();
}

std::string use_debug(const AppliedOption& a) {
    switch (a.status) {
        case UseStatus::used:
            return "Used";
        case UseStatus::partly:
            return "Partly(\"" + a.note + "\")";
        case UseStatus::not_used:
            return "NotUsed(\"" + a.note + "\")";
    }
    // Reached only if `status` holds a value outside the cases above; it gives the function a
    // result on that path too.
    return "Used";
}

// SendEnv as the session's channel reads it: the patterns of the resolution.
ResolvedConfig with_send_env(const ResolvedHostConfig& resolved) {
    ResolvedConfig o = resolved.options;
    if (!resolved.send_env.empty() && !o.contains(Keyword::SendEnv))
        o.set(Keyword::SendEnv, resolved.send_env);
    return o;
}

// Gives the patterns for the approval check in session_options_from; empty when neither place has
// any.
std::vector<std::string> send_env_patterns(const ResolvedHostConfig& resolved) {
    if (!resolved.send_env.empty()) return resolved.send_env;
    const auto all = resolved.options.all(Keyword::SendEnv);
    return {all.begin(), all.end()};
}

}  // namespace

std::string proxy_command_refusal(std::string_view command) {
    return "ProxyCommand \"" + std::string(command) +
           "\" waits for your approval in the session's SSH options";
}

// Never stops at a problem: failed expansions and unapproved commands are logged, and a reason not
// to connect is put in `refuse_connection` for the caller to act on. The order of the steps below
// is needed, since later ones read what earlier ones stored.
SessionOptions session_options_from(const SessionResolution& resolution, const SessionOptionsInput& options,
                                    std::string_view host, bool auxiliary, const LibraryAlgorithms& library,
                                    const Environment& env) {
    const ResolvedHostConfig& resolved = resolution.resolved;
    const ResolvedConfig& o = resolved.options;
    for (const std::string& command : resolution.unapproved)
        QLOG_WARN(session_log_target,
                  "ssh_config for {}: Match exec \"{}\" is not approved; taken as not matching", host,
                  command);
    for (const std::string& problem : resolution.problems)
        QLOG_WARN(session_log_target, "ssh_config for {}: {}", host, problem);

    SessionOptions out;
    // Assigns only the ConnectionOptions part of `out`; this comes first, before the session's own
    // fields are filled in.
    static_cast<ConnectionOptions&>(out) = apply_transport_config(
        o, default_library_config(library), options.accepted_weakenings, !options.lines_checked, library);
    // A reference to `out`, not a copy, so the steps below see the accepted weakenings stored by
    // the assignment above.
    const ConnectionOptions& transport = out;

    if (!auxiliary) out.control_sharing = control_sharing(o);
    if (const auto level = o.first(Keyword::LogLevel)) out.log_level = std::string(*level);
    const auto verbose = o.all(Keyword::LogVerbose);
    out.log_verbose.assign(verbose.begin(), verbose.end());

    AuthOptions auth = build_auth_options(o, expanded_paths(resolved.identity_files, resolution, env),
                                          expanded_paths(resolved.certificate_files, resolution, env), {},
                                          options.imported.has_value(), env);
    // Both gates must run before `auth` is moved; after that they would change an object no longer
    // used.
    gate_gssapi(auth, o, transport);
    gate_security_key_provider(auth, o, options.approved_commands);
    out.auth = std::move(auth);
    out.hostbased_key_types = hostbased_key_types(o, transport);
    out.pkcs11_provider = pkcs11_provider(o, options.approved_commands);

    out.host_keys = std::make_shared<const HostKeyPolicy>(build_host_key_policy(
        resolution, transport, options.approved_commands, options.imported.has_value()));

    // The first reason found is kept: RefuseConnection, then algorithms that cannot be met, then
    // the include bound, and last an unapproved ProxyCommand. Each later step checks that no
    // reason is set yet.
    if (resolved.refuse_connection)
        out.refuse_connection = "RefuseConnection: " + *resolved.refuse_connection;
    if (!out.refuse_connection && out.unmet_algorithms) out.refuse_connection = out.unmet_algorithms;
    if (!out.refuse_connection && resolved.include_bound_reached) {
        // Used when no stored user file can be named; if several files are marked as user files,
        // the last one's path is reported.
        std::string what = "of this session's option lines";
        if (options.imported)
            for (const StoredConfigFile& file : options.imported->files)
                if (file.user) what = file.path;
        out.refuse_connection = include_bound_refusal(what);
    }

    if (const auto command = o.first(Keyword::ProxyCommand); command && !is_none(*command)) {
        // The command must equal an approved text. An unapproved one refuses the connection,
        // because dropping it would connect by a route the configuration did not ask for.
        if (list_contains(options.approved_commands, *command)) {
            ProxyCommandSpec spec;
            spec.command = std::string(*command);
            spec.host = options.imported ? options.imported->alias : std::string(host);
            // Without a HostKeyAlias this falls back to `spec.host`, so the host has to be set
            // first.
            spec.host_key_name = std::string(o.first(Keyword::HostKeyAlias).value_or(spec.host));
            spec.use_fdpass = o.first(Keyword::ProxyUseFdpass) == "yes";
            out.proxy_command = std::move(spec);
        } else if (!out.refuse_connection) {
            out.refuse_connection = proxy_command_refusal(*command);
        }
    }

    if (!auxiliary) {
        auto forwarding = std::make_shared<ForwardingSettings>(
            build_forwarding_settings(resolved, transport, options.approved_commands, env));
        const std::vector<std::string> patterns = send_env_patterns(resolved);
        // The accepted text is made from the whole pattern list, so adding or changing one pattern
        // needs a new acceptance. With no patterns nothing is allowed, and the text is not built.
        const bool send_env_allowed = !patterns.empty() && list_contains(options.accepted_weakenings,
                                                                         send_env_weakening_text(patterns));
        SessionChannelOptions channel = build_session_channel_options(
            with_send_env(resolved), approved_local_command(o, options.approved_commands), send_env_allowed,
            env);
        // Taken from the forwarding settings, so the channel asks for agent forwarding exactly
        // when an agent is set up there.
        channel.forward_agent = !std::holds_alternative<AgentOff>(forwarding->agent);
        out.session_channel = std::make_shared<const SessionChannelOptions>(std::move(channel));
        out.tunnel = forwarding->tunnel;
        // Has to come last: the agent and tunnel settings are read through `forwarding` above, and
        // the move leaves it null.
        out.forwarding = std::move(forwarding);
    }

    for (const Weakening& w : out.weakenings)
        QLOG_WARN(session_log_target, "ssh_config for {}: {} {} weakens the connection: {}", host, w.keyword,
                  w.value, w.reason);
    for (const AppliedOption& a : out.applied)
        QLOG_INFO(session_log_target, "ssh_config for {}: {} {}", host, keyword_name(a.keyword),
                  use_debug(a));
    return out;
}

// Gives plain defaults when there are no options, or neither an import nor lines. That path sets
// the transport part alone and resolves no configuration.
SessionOptions build_session_options(const SessionOptionsInput* options, std::string_view host,
                                     std::uint16_t port, std::string_view user, bool auxiliary,
                                     const LibraryAlgorithms& library) {
    if (options == nullptr || (!options->imported && options->lines.empty())) {
        SessionOptions out;
        static_cast<ConnectionOptions&>(out) =
            apply_transport_config(ResolvedConfig{}, default_library_config(library), {}, false, library);
        return out;
    }
    // A copy, because an auxiliary connection drops the session's own lines, and the caller's
    // input must stay as it is. Imported files and approvals are kept for it.
    SessionOptionsInput effective = *options;
    if (auxiliary) effective.lines.clear();
    // The environment is given the approved commands before resolution, since Match exec
    // conditions are decided while the configuration is read.
    SystemConfigEnv env(effective.approved_commands);
    const SessionResolution resolution = resolve_session_config(effective, host, port, user, env);
    return session_options_from(resolution, effective, host, auxiliary, library);
}

SessionChannelOptions default_session_channel_options() {
    // A fixed, empty environment makes the result independent of the variables this process
    // happens to have.
    return build_session_channel_options(ResolvedConfig{}, std::nullopt, false, fixed_environment({}));
}

// Translates the chosen algorithm names, one kind at a time, through the library's own list. Each
// list must be paired with its own AlgorithmKind.
EngineLists engine_lists(const ConnectionOptions& options, const LibraryAlgorithms& library) {
    EngineLists out;
    out.kex = library.library_list(AlgorithmKind::kex, options.client.kex);
    out.host_key_algorithms = library.library_list(AlgorithmKind::host_key, options.client.host_keys);
    out.ciphers = library.library_list(AlgorithmKind::cipher, options.client.ciphers);
    out.macs = library.library_list(AlgorithmKind::mac, options.client.macs);
    // Filled in only when the option was given; otherwise the field keeps its initial state, so
    // "not set" is not turned into a list.
    if (options.public_key_algorithms) {
        out.public_key_algorithms =
            library.library_list(AlgorithmKind::public_key, *options.public_key_algorithms);
    }
    out.compression = !options.client.compression.empty() && options.client.compression.front() != "none";
    return out;
}

}  // namespace quorv::ssh::sshconf
