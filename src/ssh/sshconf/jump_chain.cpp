/*
 * Expands a ProxyJump value into the ordered list of hosts to connect through. resolve_jump_chain
 * resolves the last hop, then calls itself for what comes before it, with one visited list shared
 * by all levels. imported_jump_chain runs the same walk over stored file texts, and
 * jump_host_inputs uses its result to choose the alias that each hop of a connection is resolved
 * under.
 */
#include "ssh/sshconf/jump_chain.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

namespace {

// An unset, empty, malformed or out-of-range port gives 22.
std::uint16_t hop_port(const ResolvedConfig& options) {
    const auto first = options.first(Keyword::Port);
    if (!first) return 22;
    std::string_view text = *first;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return 22;
    return port;
}

std::string hop_user(const ResolvedConfig& options, const std::string& default_user) {
    const auto first = options.first(Keyword::User);
    return first ? std::string(*first) : default_user;
}

std::optional<std::string> proxy_jump_of(const ResolvedConfig& options) {
    const auto first = options.first(Keyword::ProxyJump);
    if (!first || is_none(*first)) return std::nullopt;
    return std::string(*first);
}

// The hops joined back into a ProxyJump value.
std::string jump_value(const std::vector<JumpHop>& hops) {
    // Port and user are written only when the hop had them, so the next level can still tell given
    // values from absent ones. User ann, host gw and port 2200 become "ann@gw:2200".
    std::string value;
    for (const JumpHop& h : hops) {
        if (!value.empty()) value += ',';
        if (h.user) value += *h.user + "@";
        value += h.host;
        if (h.port) value += ":" + std::to_string(*h.port);
    }
    return value;
}

}  // namespace

std::vector<JumpHost> resolve_jump_chain(const std::string& text, ConfigEnv& env,
                                         std::span<const ConfigFileInput> inputs,
                                         std::vector<std::string>& visited, const std::string& default_user) {
    std::vector<JumpHop> hops;
    std::string_view rest = text;
    while (true) {
        const auto comma = rest.find(',');
        // A piece that parse_jump_hop does not accept is left out, and the others are still used.
        if (auto hop = parse_jump_hop(rest.substr(0, comma))) hops.push_back(std::move(*hop));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (hops.empty()) return {};
    // For "a,b" the last hop is b. The recursive call handles "a" and returns its chain, then b is
    // appended, which gives a, b.
    const JumpHop last = hops.back();
    hops.pop_back();

    std::vector<JumpHost> chain;
    if (std::find(visited.begin(), visited.end(), last.host) != visited.end()) {
        // Already on the way: the hops before it are still taken.
        if (hops.empty()) return chain;
        return resolve_jump_chain(jump_value(hops), env, inputs, visited, default_user);
    }
    // Must be recorded before any recursion, or a host whose ProxyJump names itself would be
    // resolved again without end. The name as written is recorded, not the resolved host name.
    visited.push_back(last.host);
    HostConfigRequest request{last.host, {}, std::nullopt};
    // Port and user from the jump value go in as request options, apart from the files, as if
    // given on the hop's own command line.
    if (last.port) request.options.emplace_back("Port", std::to_string(*last.port));
    if (last.user) request.options.emplace_back("User", *last.user);
    ResolvedHostConfig resolved = resolve_host_config(inputs, request, env);
    (void)finish_host_config(resolved, env);
    if (!hops.empty()) {
        // The hops before it, as "-J" on its command line, in place of its own ProxyJump.
        chain = resolve_jump_chain(jump_value(hops), env, inputs, visited, default_user);
    } else if (auto nested = proxy_jump_of(resolved.options)) {
        chain = resolve_jump_chain(*nested, env, inputs, visited, default_user);
    }
    // Appended after the recursion so that the hosts leading to this one stand before it. The
    // entry holds the resolved host name as well as the written name as its alias.
    chain.push_back(JumpHost{resolved.hostname, hop_port(resolved.options),
                             hop_user(resolved.options, default_user),
                             expand_identity_files(resolved.identity_files, env.home_dir()), last.host});
    return chain;
}

std::vector<JumpHost> imported_jump_chain(const StoredConfig& imported, SystemConfigEnv& base) {
    std::vector<ConfigFileInput> files;
    std::vector<StoredFile> stored;
    for (const StoredConfigFile& f : imported.files) {
        // Each text is used twice: as a configuration file to read here, and below in the stored
        // files that env is built on.
        files.push_back(ConfigFileInput{f.path, f.text, f.user});
        stored.push_back(StoredFile{f.path, f.text});
    }
    StoredConfigEnv env(base, std::move(stored));
    ResolvedHostConfig resolved =
        resolve_host_config(files, HostConfigRequest{imported.alias, {}, std::nullopt}, env);
    (void)finish_host_config(resolved, env);
    const auto jumps = proxy_jump_of(resolved.options);
    if (!jumps) return {};
    std::vector<std::string> visited{imported.alias};
    return resolve_jump_chain(*jumps, env, files, visited, env.user_name());
}

std::vector<std::optional<SessionOptionsInput>> jump_host_inputs(const SessionOptionsInput* options,
                                                                 std::span<const JumpHostAddress> hops) {
    // There is one slot per hop, in the same order, and the slots stay empty when the connection
    // has no options.
    std::vector<std::optional<SessionOptionsInput>> out(hops.size());
    if (options == nullptr) return out;
    if (!options->imported) {
        for (auto& input : out) input = *options;
        return out;
    }
    SystemConfigEnv base(options->approved_commands);
    // Resolved once for the whole connection, then matched with the hops by position.
    const std::vector<JumpHost> chain = imported_jump_chain(*options->imported, base);
    for (std::size_t i = 0; i < hops.size(); ++i) {
        SessionOptionsInput input = *options;
        // The connection's own lines are dropped for a hop, and the copy keeps the imported files.
        input.lines.clear();
        const bool same_place =
            i < chain.size() && chain[i].host == hops[i].host && chain[i].port == hops[i].port;
        input.imported->alias = same_place ? chain[i].alias : hops[i].host;
        out[i] = std::move(input);
    }
    return out;
}

}  // namespace quorv::ssh::sshconf
