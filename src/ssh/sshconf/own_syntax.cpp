/*
 * Routes a configuration line to the rule for its keyword and builds the error shared by rules
 * whose special word allows no company. The dispatcher passes the reader and the line on untouched
 * and returns the rule's result as it is, so checking, storing and the active flag are all the
 * rule's business.
 */
#include "ssh/sshconf/own_syntax.hpp"

namespace quorv::ssh::sshconf {

namespace own_syntax {

// The word is quoted as passed in, so the caller chooses between a fixed spelling and the one the
// user wrote.
Error must_appear_alone(Keyword keyword, std::string_view word) {
    return line_error("keyword " + keyword_lower_name(keyword) + " \"" + std::string(word) +
                      "\" argument must appear alone.");
}

}  // namespace own_syntax

// To give another keyword its own grammar, declare the rule in own_syntax.hpp and add a case here.
// Because of the `default` branch the compiler may stay silent about a forgotten case, which then
// shows up only as an error at run time.
Result<KeywordOutcome> resolve_own_syntax_keyword(ConfigReader& reader, Keyword keyword,
                                                  const KeywordLine& line) {
    using namespace own_syntax;
    switch (keyword) {
        case Keyword::AddKeysToAgent:
            return add_keys_to_agent(reader, line);
        case Keyword::CanonicalDomains:
            return canonical_domains(reader, line);
        case Keyword::CanonicalizePermittedCNAMEs:
            return canonicalize_permitted_cnames(reader, line);
        case Keyword::ChannelTimeout:
            return channel_timeout(reader, line);
        case Keyword::ControlPersist:
            return control_persist(reader, line);
        case Keyword::DynamicForward:
        case Keyword::LocalForward:
        case Keyword::RemoteForward:
            // One rule serves all three, so it needs the keyword to tell the direction and whether
            // a target is required.
            return forward(reader, keyword, line);
        case Keyword::EscapeChar:
            return escape_char(reader, line);
        case Keyword::FingerprintHash:
            return fingerprint_hash(reader, line);
        case Keyword::ForwardAgent:
            return forward_agent(reader, line);
        case Keyword::IdentityAgent:
            return identity_agent(reader, line);
        case Keyword::IPQoS:
            return ipqos(reader, line);
        case Keyword::LogLevel:
            return log_level(reader, line);
        case Keyword::ObscureKeystrokeTiming:
            return obscure_keystroke_timing(reader, line);
        case Keyword::PermitRemoteOpen:
            return permit_remote_open(reader, line);
        case Keyword::Port:
            return port(reader, line);
        case Keyword::ProxyJump:
            return proxy_jump(reader, line);
        case Keyword::RefuseConnection:
            return refuse_connection(reader, line);
        case Keyword::RekeyLimit:
            return rekey_limit(reader, line);
        case Keyword::SendEnv:
            return send_env(reader, line);
        case Keyword::SetEnv:
            return set_env(reader, line);
        case Keyword::StreamLocalBindMask:
            return stream_local_bind_mask(reader, line);
        case Keyword::SyslogFacility:
            return syslog_facility(reader, line);
        case Keyword::TunnelDevice:
            return tunnel_device(reader, line);
        case Keyword::VersionAddendum:
            return version_addendum(reader, line);
        case Keyword::GSSAPIKexAlgorithms:
            return gssapi_kex_algorithms(reader, line);
        // A keyword without a case above gets an error, not a silent skip, so a wrong call shows
        // up at once.
        default:
            // The shared grammars are evaluated by `resolve_config_keyword` itself.
            return line_error(std::string(keyword_name(keyword)) + " has no rule of its own");
    }
}

}  // namespace quorv::ssh::sshconf
