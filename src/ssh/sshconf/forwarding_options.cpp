/*
 * Turns resolved options into the settings a connection forwards with. build_forwarding_settings
 * gathers them, asking is_weakening_accepted about an option together with its value before it
 * grants agent, X11, tunnel or a listener open to the network. A refusal does not fail the build:
 * the feature is left out or narrowed, and the other settings are still worked out. Programs go by
 * another route, an exact match in the list of approved texts. Nothing is opened or started here;
 * the result only describes what to do.
 */
#include "ssh/sshconf/forwarding_options.hpp"

#include <algorithm>
#include <cmath>

#include "logging/log.hpp"
#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/network_forwards.hpp"
#include "ssh/sshconf/send_env.hpp"
#include "ssh/sshconf/session_log.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

bool is_any(std::string_view text) {
    if (text.size() != 3) return false;
    std::string folded(text);
    // Only ASCII letters are folded, so the locale has no say in the match.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded == "any";
}

std::vector<Forward> forwards_of(const std::vector<ForwardEntry>& entries) {
    std::vector<Forward> out;
    out.reserve(entries.size());
    for (const ForwardEntry& e : entries) out.push_back(e.forward);
    return out;
}

AgentForward agent_forward(const ResolvedConfig& options, const ConnectionOptions& transport) {
    const auto value = options.first(Keyword::ForwardAgent);
    if (!value || *value == "no") return AgentOff{};
    // Asked before "yes" is told apart from a named agent, so both forms need acceptance, and
    // acceptance of one value does not carry over to another.
    if (!is_weakening_accepted(transport, options, Keyword::ForwardAgent, *value)) {
        QLOG_WARN(session_log_target, "ForwardAgent {} waits for approval; not forwarding the agent", *value);
        return AgentOff{};
    }
    if (*value == "yes") return AgentDefault{};
    return std::string(*value);
}

std::optional<X11Settings> x11_settings(const ResolvedConfig& options, const ConnectionOptions& transport,
                                        const std::vector<std::string>& approved, const Environment& env) {
    // An empty optional compares unequal to "yes", so an unset option counts as off, here and in
    // the similar tests below.
    if (options.first(Keyword::ForwardX11) != "yes") return std::nullopt;
    if (!is_weakening_accepted(transport, options, Keyword::ForwardX11, "yes")) {
        QLOG_WARN(session_log_target, "ForwardX11 yes waits for approval; not forwarding X11");
        return std::nullopt;
    }
    X11Settings x11;
    // A DISPLAY that is not valid UTF-8 is treated like an unset one.
    if (auto display = env.get("DISPLAY"); display && is_valid_utf8(*display))
        x11.display = std::move(*display);
    if (options.first(Keyword::ForwardX11Trusted) == "yes") {
        // A refusal at this point only lowers the trust; X11 is still forwarded.
        x11.trusted = is_weakening_accepted(transport, options, Keyword::ForwardX11Trusted, "yes");
        if (!x11.trusted)
            QLOG_WARN(session_log_target,
                      "ForwardX11Trusted yes waits for approval; forwarding X11 untrusted");
    }
    std::tie(x11.timeout_seconds, x11.no_timeout) =
        parse_x11_timeout(options.first(Keyword::ForwardX11Timeout));
    x11.xauth_path = std::string(default_xauth_path);
    if (const auto xauth = options.first(Keyword::XAuthLocation)) {
        // The path must equal an approved text exactly, otherwise the default set above stays in
        // place.
        if (list_contains(approved, *xauth))
            x11.xauth_path = std::string(*xauth);
        else
            QLOG_WARN(session_log_target, "XAuthLocation {} waits for approval; using the usual xauth",
                      *xauth);
    }
    return x11;
}

}  // namespace

// Falls back to 1200 seconds when the value is unset, unreadable, negative or too large. A parsed
// 90.5 gives {90, false}. A parsed 0 gives {1200, true}, so callers must look at the flag before
// they use the number.
std::pair<std::uint64_t, bool> parse_x11_timeout(std::optional<std::string_view> value) {
    constexpr std::uint64_t fallback = 1200;
    if (!value) return {fallback, false};
    const std::optional<double> seconds = parse_time_value(*value);
    // NaN needs its own test: it would be false in each comparison below and reach the integer
    // conversion, which is undefined for it.
    if (!seconds || std::isnan(*seconds) || *seconds < 0) return {fallback, false};
    if (*seconds < 1) return {fallback, true};
    if (*seconds > 2147483647.0) return {fallback, false};
    return {static_cast<std::uint64_t>(std::floor(*seconds)), false};
}

std::uint32_t parse_stream_local_bind_mask(std::optional<std::string_view> value) {
    constexpr std::uint32_t fallback = 0177;
    if (!value) return fallback;
    std::uint64_t mask = 0;
    std::size_t digits = 0;
    for (char c : *value) {
        // The first character that is not an octal digit ends the number: "027x" gives 2 * 8 + 7 =
        // 23, and "8" has no digits and gives the fallback.
        if (c < '0' || c > '7') break;
        mask = mask * 8 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the mask within 32 bits before the next multiplication by
        // 8, so the 64-bit value cannot wrap however long the text is.
        if (mask > 0xFFFFFFFFu) return fallback;
        ++digits;
    }
    return digits == 0 ? fallback : static_cast<std::uint32_t>(mask);
}

std::string send_env_weakening_text(const std::vector<std::string>& patterns) {
    std::string text = "SendEnv";
    for (const std::string& p : patterns) text += " " + p;
    return text;
}

std::vector<std::string> send_env_names(const std::vector<std::string>& patterns, const Environment& env) {
    std::vector<std::string> names;
    // Only the names are kept, each once; the values are dropped.
    for (const EnvVar& var : collect_send_env(patterns, env))
        if (!list_contains(names, var.first)) names.push_back(var.first);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> approved_local_command(const ResolvedConfig& options,
                                                  const std::vector<std::string>& approved_commands) {
    if (options.first(Keyword::PermitLocalCommand) != "yes") return std::nullopt;
    const auto command = options.first(Keyword::LocalCommand);
    // Approval belongs to the text, so an edited command no longer matches and gives none.
    if (!command || !list_contains(approved_commands, *command)) return std::nullopt;
    return std::string(*command);
}

ForwardingSettings build_forwarding_settings(const ResolvedHostConfig& resolved,
                                             const ConnectionOptions& transport,
                                             const std::vector<std::string>& approved_commands,
                                             const Environment& env) {
    const ResolvedConfig& options = resolved.options;
    ForwardingSettings out;
    // Holds back the port forwards and the tunnel only; agent, X11 and the other settings are
    // worked out either way.
    const bool clear_all = options.first(Keyword::ClearAllForwardings) == "yes";
    out.agent = agent_forward(options, transport);

    const auto remote_open = options.all(Keyword::PermitRemoteOpen);
    // A single "any", in upper or lower case, lifts the restriction just as no entry does. Next to
    // other entries "any" stays in the list as plain text.
    if (!remote_open.empty() && !(remote_open.size() == 1 && is_any(remote_open.front())))
        out.permit_remote_open = std::vector<std::string>(remote_open.begin(), remote_open.end());

    out.stream_local_bind_mask = parse_stream_local_bind_mask(options.first(Keyword::StreamLocalBindMask));
    out.channel_timeouts = parse_channel_timeouts(options.all(Keyword::ChannelTimeout));
    if (!clear_all) {
        out.local_forwards = forwards_of(resolved.local_forwards);
        out.remote_forwards = forwards_of(resolved.remote_forwards);
        // A listener open to the network waits for acceptance; until then it listens on loopback.
        for (Forward& forward : out.local_forwards) {
            const auto open = network_forward(forward);
            // The question is put with the keyword and value that network_forward reports, so
            // acceptance is looked up for each listener by itself.
            if (!open || is_weakening_accepted(transport, options, open->keyword, open->value)) continue;
            QLOG_WARN(session_log_target, "{} {} waits for approval; listening on this machine only",
                      keyword_name(open->keyword), open->value);
            // Changes the copy in the settings, not the resolved configuration, and keeps the
            // port. std::get throws when the listener is a socket path, so this relies on
            // network_forward reporting TCP listeners only.
            std::get<TcpListen>(forward.listen).bind_address = "localhost";
        }
    }
    out.gateway_ports = options.first(Keyword::GatewayPorts) == "yes" &&
                        is_weakening_accepted(transport, options, Keyword::GatewayPorts, "yes");
    out.exit_on_forward_failure = options.first(Keyword::ExitOnForwardFailure) == "yes";
    out.stream_local_bind_unlink = options.first(Keyword::StreamLocalBindUnlink) == "yes";
    out.x11 = x11_settings(options, transport, approved_commands, env);

    if (!clear_all) {
        if (auto tunnel =
                parse_tunnel_options(options.first(Keyword::Tunnel), options.first(Keyword::TunnelDevice))) {
            // The text is copied into a string because it serves both the question and the log
            // line; an unset Tunnel is asked about as "no".
            const std::string value(options.first(Keyword::Tunnel).value_or("no"));
            if (is_weakening_accepted(transport, options, Keyword::Tunnel, value))
                out.tunnel = *tunnel;
            else
                QLOG_WARN(session_log_target, "Tunnel {} waits for approval; no tunnel", value);
        }
    }
    return out;
}

}  // namespace quorv::ssh::sshconf
