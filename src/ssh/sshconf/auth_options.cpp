/*
 * Translates the login keywords of a resolved configuration into one AuthOptions value.
 * build_auth_options is the main entry: it filters and orders the login methods, chooses the
 * agent, reads the numeric and yes/no settings, and calls the GSSAPI and security-key builders,
 * which can also be used on their own. Nothing is reported as an error; a value that cannot be
 * used falls back to a default or leaves its field unset. The code keeps no state, and outside the
 * configuration it reads only the given Environment.
 */
#include "ssh/sshconf/auth_options.hpp"

#include <array>
#include <utility>

#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

constexpr std::string_view default_preferred =
    "gssapi-keyex,gssapi-with-mic,hostbased,publickey,keyboard-interactive,password";
constexpr std::string_view default_gss_kex_prefixes =
    "gss-group14-sha256-,gss-group16-sha512-,gss-nistp256-sha256-,gss-curve25519-sha256-,gss-group14-sha1-,"
    "gss-gex-sha1-";

// Serves both directions, from name to method and back; its order does not affect preference. The
// size must equal the number of rows, since a spare slot would pair an empty name with
// AuthMethod::password and an empty list piece would then match it.
constexpr std::array<std::pair<std::string_view, AuthMethod>, 6> method_names = {{
    {"password", AuthMethod::password},
    {"publickey", AuthMethod::publickey},
    {"hostbased", AuthMethod::hostbased},
    {"keyboard-interactive", AuthMethod::keyboard_interactive},
    {"gssapi-with-mic", AuthMethod::gssapi_with_mic},
    {"gssapi-keyex", AuthMethod::gssapi_keyex},
}};

// Cuts off the fixed suffix, has gss_kex_method_name rebuild the full name from the remaining
// prefix, and accepts the entry only if both are identical. The ends_with test has to come first,
// because it keeps the size subtraction from wrapping on short entries.
bool is_gss_kex_full_name(std::string_view entry) {
    constexpr std::string_view krb5_suffix = "toWM5Slw5Ew8Mqkay+al2g==";
    return entry.ends_with(krb5_suffix) &&
           gss_kex_method_name(entry.substr(0, entry.size() - krb5_suffix.size())) == entry;
}

// Folds only A to Z, independent of the locale; other bytes, such as those of UTF-8 text, must
// match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Present with a first argument other than exactly "no".
bool not_no(const ResolvedConfig& config, Keyword keyword) {
    const auto value = config.first(keyword);
    return value && *value != "no";
}

// Absent, or a first argument other than exactly "no".
bool absent_or_not_no(const ResolvedConfig& config, Keyword keyword) {
    const auto value = config.first(keyword);
    return !value || *value != "no";
}

// Stricter than not_no: a value such as "ask" counts as on there but as off here.
bool is_yes(const ResolvedConfig& config, Keyword keyword) {
    const auto value = config.first(keyword);
    return value && *value == "yes";
}

// The first three methods are off unless configured, the last three on unless refused. With an
// empty configuration the default order therefore shrinks to publickey, keyboard-interactive,
// password.
bool enabled(const ResolvedConfig& config, AuthMethod method) {
    switch (method) {
        case AuthMethod::gssapi_keyex:
            return not_no(config, Keyword::GSSAPIKeyExchange);
        case AuthMethod::gssapi_with_mic:
            return not_no(config, Keyword::GSSAPIAuthentication);
        case AuthMethod::hostbased:
            return not_no(config, Keyword::HostbasedAuthentication);
        case AuthMethod::publickey:
            return absent_or_not_no(config, Keyword::PubkeyAuthentication);
        case AuthMethod::keyboard_interactive:
            return absent_or_not_no(config, Keyword::KbdInteractiveAuthentication);
        case AuthMethod::password:
            return absent_or_not_no(config, Keyword::PasswordAuthentication);
    }
    return false;
}

// "$NAME", "$${NAME}", "${NAME}": the variable's value when set and valid text.
std::optional<std::string> environment_reference(std::string_view value, const Environment& env) {
    while (!value.empty() && value.front() == '$') value.remove_prefix(1);
    while (!value.empty() && (value.front() == '{' || value.front() == '}')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '{' || value.back() == '}')) value.remove_suffix(1);
    // All that is left after stripping is the variable name: "${AGENT}" looks up AGENT, while
    // "$AGENT/sock" looks up "AGENT/sock", because no part of the value is treated as a path
    // suffix.
    std::optional<std::string> resolved = env.get(value);
    if (!resolved || !is_valid_utf8(*resolved)) return std::nullopt;
    return resolved;
}

// An absent option and "none" in any letter case both give no identity; an empty value that is
// present is returned as an empty string.
std::optional<std::string> identity_text(const ResolvedConfig& config, Keyword keyword) {
    const auto value = config.first(keyword);
    if (!value || equals_ignoring_case(*value, "none")) return std::nullopt;
    return std::string(*value);
}

bool names_proxy(const ResolvedConfig& config, Keyword keyword) {
    const auto value = config.first(keyword);
    return value && !equals_ignoring_case(*value, "none");
}

}  // namespace

std::string_view auth_method_name(AuthMethod method) {
    for (const auto& [name, kind] : method_names) {
        if (kind == method) return name;
    }
    // Reached only for a method without a row in the table.
    return {};
}

GssIdentityOptions gss_identity_options(const ResolvedConfig& config) {
    GssIdentityOptions out;
    out.client_identity = identity_text(config, Keyword::GSSAPIClientIdentity);
    out.server_identity = identity_text(config, Keyword::GSSAPIServerIdentity);
    out.delegate_credentials = is_yes(config, Keyword::GSSAPIDelegateCredentials);
    out.trust_dns = is_yes(config, Keyword::GSSAPITrustDns);
    // "none" in any letter case does not count as a proxy, and one real value in either option is
    // enough.
    out.via_proxy = names_proxy(config, Keyword::ProxyJump) || names_proxy(config, Keyword::ProxyCommand);
    return out;
}

// Needs exactly "yes". The result can still hold an empty method list, when no entry names a
// method, so callers cannot take its presence as proof that there is one.
std::optional<GssKexOptions> build_gss_kex_options(const ResolvedConfig& config) {
    if (!is_yes(config, Keyword::GSSAPIKeyExchange)) return std::nullopt;
    GssKexOptions out;
    // The default list applies only when the option is absent. A value that is present but empty
    // stops at the first entry and yields no methods.
    std::string_view list = config.first(Keyword::GSSAPIKexAlgorithms).value_or(default_gss_kex_prefixes);
    // Each prefix becomes its method's full name; a full name stays; the list ends at an empty
    // entry, and an entry that names no method is left out.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view entry = list.substr(0, comma);
        // Ends the whole list, not just this entry: whatever follows ",," is ignored.
        if (entry.empty()) break;
        if (auto full = gss_kex_method_name(entry)) {
            // Despite the field's name, full method names are stored, not prefixes.
            out.method_prefixes.push_back(std::move(*full));
        } else if (is_gss_kex_full_name(entry)) {
            out.method_prefixes.emplace_back(entry);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    out.identity = gss_identity_options(config);
    out.renewal_forces_rekey = is_yes(config, Keyword::GSSAPIRenewalForcesRekey);
    return out;
}

std::optional<std::string> security_key_provider(const ResolvedConfig& config, const Environment& env) {
    const auto value = config.first(Keyword::SecurityKeyProvider);
    if (!value || value->empty()) return std::string("internal");
    // A lone "$" names no variable and is taken literally, hence the size test.
    std::optional<std::string> out = value->size() > 1 && value->starts_with('$')
                                         ? environment_reference(*value, env)
                                         : std::string(*value);
    // Runs after the variable is resolved, so a variable holding "NONE" also becomes "none" and
    // later code can compare with the lower-case words. An unset variable stays none and does not
    // turn into "internal".
    if (out && equals_ignoring_case(*out, "internal")) return std::string("internal");
    if (out && equals_ignoring_case(*out, "none")) return std::string("none");
    return out;
}

AuthOptions build_auth_options(const ResolvedConfig& config, std::vector<std::string> identity_files,
                               std::vector<std::string> certificate_files,
                               std::vector<std::string> further_keys, bool agent_by_default,
                               const Environment& env) {
    AuthOptions out;
    std::string_view preferred = config.first(Keyword::PreferredAuthentications).value_or(default_preferred);
    // The written order decides the order of the result. Unknown, disabled and empty pieces are
    // skipped without ending the list, and a name written twice is added twice.
    while (true) {
        const std::size_t comma = preferred.find(',');
        const std::string_view piece = trim(preferred.substr(0, comma));
        for (const auto& [name, method] : method_names) {
            if (piece == name && enabled(config, method)) out.preferred_methods.push_back(method);
        }
        if (comma == std::string_view::npos) break;
        preferred.remove_prefix(comma + 1);
    }

    if (const auto agent = config.first(Keyword::IdentityAgent)) {
        // Set before the value is examined, so it also holds when the choice resolves to no agent.
        out.identity_agent_written = true;
        if (equals_ignoring_case(*agent, "none")) {
            out.identity_agent = NoAgent{};
        } else if (*agent == "SSH_AUTH_SOCK") {
            // The bare word keeps the default agent as a choice, while "$SSH_AUTH_SOCK" takes the
            // branch below and stores the variable's present value as a path.
            out.identity_agent = DefaultAgent{};
        } else if (agent->starts_with('$')) {
            if (auto path = environment_reference(*agent, env)) {
                out.identity_agent = std::move(*path);
            } else {
                // An unset or invalid variable means no agent; it does not fall back to the
                // default one, even with agent_by_default.
                out.identity_agent = NoAgent{};
            }
        } else {
            out.identity_agent = std::string(*agent);
        }
    } else if (agent_by_default) {
        out.identity_agent = DefaultAgent{};
    }

    if (const auto mode = config.first(Keyword::AddKeysToAgent)) {
        // Any word other than these three counts as no.
        out.add_keys_to_agent = *mode == "yes"       ? AddKeysToAgent::yes
                                : *mode == "ask"     ? AddKeysToAgent::ask
                                : *mode == "confirm" ? AddKeysToAgent::confirm
                                                     : AddKeysToAgent::no;
        if (const auto lifetime = config.second(Keyword::AddKeysToAgent)) {
            // The lifetime is read whatever the mode is. If it does not parse, the mode still
            // applies and the lifetime stays unset; a fraction of a second is cut off by the cast.
            if (const std::optional<double> seconds = parse_time_seconds(*lifetime)) {
                out.add_keys_lifetime_seconds = static_cast<std::uint32_t>(*seconds);
            }
        }
    }

    // Must be computed before identity_files is moved from below, or the list would look empty.
    out.agent_keys_only = agent_by_default && identity_files.empty();
    out.identities_only = not_no(config, Keyword::IdentitiesOnly);
    out.batch_mode = not_no(config, Keyword::BatchMode);
    out.use_keychain = not_no(config, Keyword::UseKeychain);
    if (const auto prompts = config.first(Keyword::NumberOfPasswordPrompts)) {
        const Result<std::int32_t> count = parse_config_int(*prompts);
        // An unreadable number gives 3, the same as the member's default when the option is
        // absent; the RSA size below does likewise with 1024.
        out.password_prompts = count ? static_cast<std::uint32_t>(*count) : 3;
    }
    if (const auto devices = config.first(Keyword::KbdInteractiveDevices))
        out.kbd_interactive_devices = std::string(*devices);
    if (const auto size = config.first(Keyword::RequiredRSASize)) {
        const Result<std::int32_t> bits = parse_config_int(*size);
        out.required_rsa_size = bits ? static_cast<std::uint64_t>(*bits) : 1024;
    }
    // Presence of gss_login is itself the switch for GSSAPI login. The key-exchange options carry
    // their own copy of the identity settings, so either can be on without the other.
    if (not_no(config, Keyword::GSSAPIAuthentication)) out.gss_login = gss_identity_options(config);
    out.gss_kex = build_gss_kex_options(config);
    out.security_key_provider = security_key_provider(config, env);
    out.identity_files = std::move(identity_files);
    out.certificate_files = std::move(certificate_files);
    out.further_keys = std::move(further_keys);
    return out;
}

}  // namespace quorv::ssh::sshconf
