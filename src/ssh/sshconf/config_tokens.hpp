// "%" tokens, "${NAME}" references and a leading "~" in OpenSSH configuration values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/sshconf/config_env.hpp"

namespace quorv::ssh::sshconf {

class ConfigReader;
struct ResolvedHostConfig;

// One text per token.
struct TokenContext {
    std::string C, L, d, h, i, j, k, l, n, p, r, u;
    // The host key under examination (known-hosts commands only).
    std::optional<std::string> H, I, K, f, t;
};

// Which tokens a value may use besides "%%".
enum class ExpansionMode : std::uint8_t {
    host_only = 0,            // %h
    client = 1,               // %C %L %d %h %i %j %k %l %n %p %r %u
    client_no_hash_user = 2,  // client less %C and %r
    client_known_hosts = 4,   // client plus %H %I %K %f %t when present
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// Expands tokens (and "${NAME}" when `allow_env`); the error texts are ssh's ("invalid format",
// "unknown key %X", "zero-length environment variable", ...). With `for_shell`, a host or user
// name (%h %n %r) that a shell would read specially is refused.
Result<std::string> expand_config_tokens(std::string_view text, const TokenContext& tokens,
                                         ExpansionMode mode, bool allow_env, const EnvLookup& lookup,
                                         bool for_shell = false);

// "~" alone is `home`; "~/x" (or "~\x") is `home` + "/" + "x"; anything else unchanged.
std::string expand_home_prefix(std::string_view path, std::string_view home);

// SHA-1 over local host, host, port, remote user and jump host, as 40 lower-case hex digits.
std::string connection_hash_hex(std::string_view local_host, std::string_view host, std::string_view port,
                                std::string_view remote_user, std::string_view jump_host);

// The token values while files are read, from the values stored so far.
TokenContext reading_token_context(ConfigReader& reader);
// The token values of a resolved configuration.
TokenContext final_token_context(const ResolvedHostConfig& resolved, ConfigEnv& env);

// A lookup through the environment's variables.
EnvLookup env_lookup(ConfigEnv& env);

}  // namespace quorv::ssh::sshconf
