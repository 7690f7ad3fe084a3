/*
 * Expands percent tokens and ${NAME} references in configuration values. A TokenContext holds the
 * token values: reading_token_context builds it from the options stored so far while files are
 * still being read, final_token_context from the finished resolution. Both start with fill_common,
 * add the host, alias, jump and requested names, and compute the connection hash last, because it
 * is made from the other fields. expand_config_tokens then asks token_value for each key, and the
 * mode decides which keys exist.
 */
#include "ssh/sshconf/config_tokens.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <array>

#include "ssh/proxy/shell_safe.hpp"
#include "ssh/sshconf/config_blocks.hpp"
#include "ssh/sshconf/config_reader.hpp"
#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

namespace {

// The value of a token allowed by `mode`, or null.
const std::string* token_value(const TokenContext& t, char key, ExpansionMode mode) {
    if (mode == ExpansionMode::host_only) return key == 'h' ? &t.h : nullptr;
    switch (key) {
        case 'C':
            // In this mode %C and %r are refused, and the caller reports them as unknown keys,
            // just like a letter that has no meaning at all.
            return mode == ExpansionMode::client_no_hash_user ? nullptr : &t.C;
        case 'r':
            return mode == ExpansionMode::client_no_hash_user ? nullptr : &t.r;
        case 'L':
            return &t.L;
        case 'd':
            return &t.d;
        case 'h':
            return &t.h;
        case 'i':
            return &t.i;
        case 'j':
            return &t.j;
        case 'k':
            return &t.k;
        case 'l':
            return &t.l;
        case 'n':
            return &t.n;
        case 'p':
            return &t.p;
        case 'u':
            return &t.u;
        default:
            break;
    }
    // The keys below exist only in the known-hosts mode.
    if (mode != ExpansionMode::client_known_hosts) return nullptr;
    const std::optional<std::string>* known = nullptr;
    switch (key) {
        case 'H':
            known = &t.H;
            break;
        case 'I':
            known = &t.I;
            break;
        case 'K':
            known = &t.K;
            break;
        case 'f':
            known = &t.f;
            break;
        case 't':
            known = &t.t;
            break;
        default:
            return nullptr;
    }
    // A permitted key whose value was not set also gives null and so ends as an unknown key. The
    // plain string fields above differ: an unset one expands to nothing. The pointer refers into
    // the context and is valid only as long as it is.
    return known->has_value() ? &**known : nullptr;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string local_short_name(const std::string& host) {
    // "web.example.com" gives "web"; without a dot, find returns npos and the whole name is kept.
    return host.substr(0, host.find('.'));
}

// Sets the fields that do not depend on the target host. The local user name must be filled before
// %r, which falls back to it when no User option is stored.
void fill_common(TokenContext& t, const OptionMap& options, ConfigEnv& env) {
    t.p = std::string(options.first(Keyword::Port).value_or("22"));
    t.u = env.user_name();
    t.r = options.first(Keyword::User) ? std::string(*options.first(Keyword::User)) : t.u;
    t.l = env.host_name();
    t.L = local_short_name(t.l);
    t.d = env.home_dir();
    t.i = env.user_id();
}

}  // namespace

EnvLookup env_lookup(ConfigEnv& env) {
    // Holds the environment by reference, so the returned function must not outlive it.
    return [&env](const std::string& name) { return env.env_var(name); };
}

// One pass from left to right; inserted values are not scanned again, so a percent sign or "${"
// inside a value stays as it is. With h "db" and p "22", "%h:%p" gives "db:22", while "%%h" gives
// "%h". The first error abandons the entire result.
Result<std::string> expand_config_tokens(std::string_view text, const TokenContext& tokens,
                                         ExpansionMode mode, bool allow_env, const EnvLookup& lookup,
                                         bool for_shell) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A dollar sign without a following brace is ordinary text, as is the whole form when
        // `allow_env` is false.
        if (allow_env && c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos) {
                return make_error(
                    fmt::format("environment variable '{}' missing closing '}}'", text.substr(i + 2)));
            }
            // For "${HOME}" at i = 0, the closing brace is at 6, so the name has 6 - 0 - 2 = 4
            // characters.
            const std::string name(text.substr(i + 2, close - i - 2));
            if (name.empty()) return make_error("zero-length environment variable");
            // An empty lookup function is treated like a variable without a value, which is an
            // error; a value that is present but empty is accepted and adds nothing.
            std::optional<std::string> value = lookup ? lookup(name) : std::nullopt;
            if (!value) return make_error(fmt::format("env var ${{{}}} has no value", name));
            out += *value;
            i = close + 1;
            continue;
        }
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A lone percent sign at the end has no key; this check also keeps the read of the next
        // character within the text.
        if (i + 1 == text.size()) return make_error("invalid format");
        const char key = text[i + 1];
        i += 2;
        if (key == '%') {
            out.push_back('%');
            continue;
        }
        const std::string* value = token_value(tokens, key, mode);
        if (value == nullptr) return make_error(fmt::format("unknown key %{}", key));
        // With `for_shell`, a value of %h, %n or %r that shell_unsafe_reason objects to fails the
        // expansion; it is neither quoted nor altered.
        if (for_shell && (key == 'h' || key == 'n' || key == 'r')) {
            if (auto why = proxy::shell_unsafe_reason(*value)) {
                return make_error(fmt::format("%{} may not go into a shell command: {}", key, *why));
            }
        }
        out += *value;
    }
    return out;
}

// Only a bare "~" or a tilde followed by a slash or backslash is replaced; a form such as "~bob/x"
// comes back unchanged.
std::string expand_home_prefix(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == '\\')) {
        std::string out(home);
        // Avoids a doubled separator: "/home/u" and "/home/u/" both turn "~/x" into "/home/u/x".
        if (out.empty() || (out.back() != '/' && out.back() != '\\')) out.push_back('/');
        out += path.substr(2);
        return out;
    }
    return std::string(path);
}

std::string connection_hash_hex(std::string_view local_host, std::string_view host, std::string_view port,
                                std::string_view remote_user, std::string_view jump_host) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return std::string(40, '0');
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    // The parts are hashed back to back without separators, so their order is part of the result:
    // changing it changes every %C. The 20-byte SHA-1 digest becomes 40 hex digits.
    for (std::string_view part : {local_host, host, port, remote_user, jump_host}) {
        EVP_DigestUpdate(ctx, part.data(), part.size());
    }
    EVP_DigestFinal_ex(ctx, digest.data(), &size);
    EVP_MD_CTX_free(ctx);
    return hex(digest.data(), size);
}

// Reflects the options at the moment of the call, so an Include line before a Port line sees %p as
// "22" and one after it sees the stored port.
TokenContext reading_token_context(ConfigReader& reader) {
    TokenContext t;
    fill_common(t, reader.options, reader.env);
    const auto jump = reader.options.first(Keyword::ProxyJump);
    // The word "none" means no jump host and gives an empty %j; any other value is taken whole,
    // whereas final_token_context reduces it to one host.
    t.j = (jump && !equals_ignoring_ascii_case(*jump, "none")) ? std::string(*jump) : std::string();
    t.h = match_target_host(reader);
    const auto alias = reader.options.first(Keyword::HostKeyAlias);
    t.k = alias ? std::string(*alias) : t.h;
    t.n = reader.requested_host;
    t.C = connection_hash_hex(t.l, t.h, t.p, t.r, t.j);
    return t;
}

TokenContext final_token_context(const ResolvedHostConfig& resolved, ConfigEnv& env) {
    TokenContext t;
    fill_common(t, resolved.options, env);
    t.h = resolved.hostname;
    const auto alias = resolved.options.first(Keyword::HostKeyAlias);
    // Without an alias, %k falls back to the requested host here, but to the %h value in
    // reading_token_context.
    t.k = alias ? std::string(*alias) : resolved.requested_host;
    const auto jump = resolved.options.first(Keyword::ProxyJump);
    if (jump && !equals_ignoring_ascii_case(*jump, "none")) {
        std::string_view hops = *jump;
        // One trailing comma is dropped before the last hop is cut out: "a,b," becomes "a,b" and
        // then "b". Without this the last hop would be empty.
        if (!hops.empty() && hops.back() == ',') hops.remove_suffix(1);
        const std::size_t comma = hops.rfind(',');
        const std::string_view last = comma == std::string_view::npos ? hops : hops.substr(comma + 1);
        auto hop = parse_jump_hop(last);
        // When the hop cannot be parsed, %j stays empty and no error is raised.
        if (hop) t.j = hop->host;
    }
    t.n = resolved.requested_host;
    t.C = connection_hash_hex(t.l, t.h, t.p, t.r, t.j);
    return t;
}

}  // namespace quorv::ssh::sshconf
