// The login options of a resolved OpenSSH configuration: which methods to try in which order, the
// agent, keys and the agent, password prompts and the GSSAPI settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

enum class AuthMethod { password, publickey, hostbased, keyboard_interactive, gssapi_with_mic, gssapi_keyex };

// The method's SSH name ("keyboard-interactive", ...).
std::string_view auth_method_name(AuthMethod method);

struct NoAgent {
    bool operator==(const NoAgent&) const = default;
};
struct DefaultAgent {  // the agent SSH_AUTH_SOCK names
    bool operator==(const DefaultAgent&) const = default;
};
using IdentityAgent = std::variant<NoAgent, DefaultAgent, std::string /* socket path */>;

enum class AddKeysToAgent { no, yes, ask, confirm };

struct GssIdentityOptions {
    std::optional<std::string> client_identity;
    std::optional<std::string> server_identity;
    bool delegate_credentials = false;
    bool trust_dns = false;
    bool via_proxy = false;  // the connection goes through ProxyJump or ProxyCommand

    bool operator==(const GssIdentityOptions&) const = default;
};

struct GssKexOptions {
    std::vector<std::string> method_prefixes;
    GssIdentityOptions identity;
    bool renewal_forces_rekey = false;

    bool operator==(const GssKexOptions&) const = default;
};

struct AuthOptions {
    std::vector<AuthMethod> preferred_methods;
    std::vector<std::string> identity_files;     // first key list (expanded IdentityFile paths)
    std::vector<std::string> certificate_files;  // second key list (expanded CertificateFile paths)
    std::vector<std::string> further_keys;       // third list, stored unchanged
    std::optional<std::string> kbd_interactive_devices;
    std::optional<GssKexOptions> gss_kex;
    IdentityAgent identity_agent = NoAgent{};
    // IdentityAgent was written: `identity_agent` is the user's own choice, not the default.
    bool identity_agent_written = false;
    std::optional<GssIdentityOptions> gss_login;  // none: GSSAPI login off
    std::optional<std::string> security_key_provider;
    std::optional<std::uint32_t> add_keys_lifetime_seconds;
    std::uint64_t required_rsa_size = 1024;
    std::uint32_t password_prompts = 3;
    bool agent_keys_only = false;
    bool identities_only = false;
    bool batch_mode = false;
    bool use_keychain = false;
    AddKeysToAgent add_keys_to_agent = AddKeysToAgent::no;

    bool operator==(const AuthOptions&) const = default;
};

AuthOptions build_auth_options(const ResolvedConfig& config, std::vector<std::string> identity_files,
                               std::vector<std::string> certificate_files,
                               std::vector<std::string> further_keys, bool agent_by_default,
                               const Environment& env = process_environment());

std::optional<GssKexOptions> build_gss_kex_options(const ResolvedConfig& config);
GssIdentityOptions gss_identity_options(const ResolvedConfig& config);

// The SecurityKeyProvider setting: "internal" (the built-in device layer) when the option is absent
// or says so in any letter case, "none" likewise, otherwise its first argument, or for "$NAME" /
// "${NAME}" the value of that environment variable (none when unset). After the session's gates,
// `AuthOptions::security_key_provider` is "internal", an approved library path, or none (security
// keys off).
std::optional<std::string> security_key_provider(const ResolvedConfig& config,
                                                 const Environment& env = process_environment());

}  // namespace quorv::ssh::sshconf
