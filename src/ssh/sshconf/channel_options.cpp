/*
 * Turns option text from the resolved configuration into the typed values a session channel uses.
 * build_session_channel_options drives the work: it hands raw values to the small parsers and
 * gathers their results, while parse_tunnel_options and x11_cookie_hex stand apart from it. The
 * parsers keep no state, so the order of the calls does not matter. Unset or unrecognised text
 * mostly falls back to a default instead of raising an error, but a tunnel that cannot be read
 * yields no request at all.
 */
#include "ssh/sshconf/channel_options.hpp"

#include <algorithm>

#include "ssh/sshconf/send_env.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale. The size test comes first
// and spares longer values the copy.
bool is_none_ignoring_case(std::string_view text) {
    if (text.size() != 4) return false;
    std::string folded(text);
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return folded == "none";
}

std::vector<EnvVar> channel_environment(const ResolvedConfig& config, bool send_env_approved,
                                        const Environment& env) {
    std::vector<EnvVar> pairs;
    for (const std::string& value : config.all(Keyword::SetEnv)) {
        // The split is at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '='
        // is dropped silently.
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) continue;
        pairs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
    if (!send_env_approved) return pairs;
    for (const EnvVar& selected : collect_send_env(config.all(Keyword::SendEnv), env)) {
        // pairs also holds what earlier turns of this loop added, so besides letting SetEnv win,
        // this test keeps a name selected twice from being added twice.
        const bool given = std::any_of(pairs.begin(), pairs.end(),
                                       [&](const EnvVar& pair) { return pair.first == selected.first; });
        if (given) continue;
        std::optional<std::string> value = env.get(selected.first);
        // A variable that is unset or not valid UTF-8 is left out, not sent empty or altered.
        if (!value || !is_valid_utf8(*value)) continue;
        pairs.emplace_back(selected.first, std::move(*value));
    }
    return pairs;
}

}  // namespace

// Unset and "none" differ: the first gives '~', the second no escape character.
std::optional<std::uint8_t> parse_escape_char(std::optional<std::string_view> value) {
    if (!value) return static_cast<std::uint8_t>('~');
    if (value->empty() || *value == "none") return std::nullopt;
    // Caret form: the low five bits give the control character, so "^]" becomes 0x5D & 0x1F =
    // 0x1D.
    if (value->size() == 2 && (*value)[0] == '^') return static_cast<std::uint8_t>((*value)[1] & 0x1F);
    return static_cast<std::uint8_t>((*value)[0]);
}

// "no" gives 0, which means off; "yes", an unknown word or an interval that does not parse gives
// the default. "interval:80" leaves "80" after the prefix and so gives 80.
std::uint32_t parse_obscure_keystroke_timing(std::optional<std::string_view> value) {
    if (!value) return default_obscure_interval_ms;
    if (*value == "no") return 0;
    constexpr std::string_view prefix = "interval:";
    if (!value->starts_with(prefix)) return default_obscure_interval_ms;
    const Result<std::int64_t> interval = parse_config_int(value->substr(prefix.size()));
    return interval ? static_cast<std::uint32_t>(*interval) : default_obscure_interval_ms;
}

std::vector<ChannelTimeout> parse_channel_timeouts(std::span<const std::string> values) {
    std::vector<ChannelTimeout> out;
    // Only the first value is tested for "none", and it then empties the whole list, whatever
    // follows it.
    if (values.empty() || is_none_ignoring_case(values.front())) return out;
    for (const std::string& value : values) {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) continue;
        const std::optional<double> seconds = parse_time_value(std::string_view(value).substr(eq + 1));
        // Zero is dropped together with unreadable times, which keeps the promise that a stored
        // interval is never zero.
        if (!seconds || *seconds == 0) continue;
        out.push_back(ChannelTimeout{value.substr(0, eq), std::chrono::duration<double>(*seconds)});
    }
    return out;
}

SessionType parse_session_type(std::optional<std::string_view> value) {
    // An empty optional compares unequal to a string, so an unset option reaches the default
    // without a check of its own. parse_request_tty relies on the same rule.
    if (value == "none") return SessionType::none;
    if (value == "subsystem") return SessionType::subsystem;
    return SessionType::default_shell;
}

RequestTty parse_request_tty(std::optional<std::string_view> value) {
    if (value == "yes") return RequestTty::yes;
    if (value == "no") return RequestTty::no;
    if (value == "force") return RequestTty::force;
    return RequestTty::automatic;
}

SessionChannelOptions build_session_channel_options(const ResolvedConfig& config,
                                                    std::optional<std::string> approved_local_command,
                                                    bool send_env_approved, const Environment& env) {
    SessionChannelOptions out;
    out.env = channel_environment(config, send_env_approved, env);
    out.channel_timeouts = parse_channel_timeouts(config.all(Keyword::ChannelTimeout));
    if (const auto command = config.first(Keyword::RemoteCommand);
        command && !is_none_ignoring_case(*command)) {
        out.remote_command = std::string(*command);
    }
    // The command comes from the caller, already approved; LocalCommand is not read from the
    // configuration here.
    out.local_command = std::move(approved_local_command);
    out.obscure_keystroke_timing =
        parse_obscure_keystroke_timing(config.first(Keyword::ObscureKeystrokeTiming));
    out.escape_char = parse_escape_char(config.first(Keyword::EscapeChar));
    out.stdin_null = config.first(Keyword::StdinNull) == "yes";
    out.enable_escape_commandline = config.first(Keyword::EnableEscapeCommandline) == "yes";
    out.session_type = parse_session_type(config.first(Keyword::SessionType));
    out.request_tty = parse_request_tty(config.first(Keyword::RequestTTY));
    return out;
}

std::optional<TunnelRequest> parse_tunnel_options(std::optional<std::string_view> tunnel,
                                                  std::optional<std::string_view> device) {
    TunnelRequest request;
    if (tunnel == "point-to-point") {
        request.mode = TunnelMode::point_to_point;
    } else if (tunnel == "ethernet") {
        request.mode = TunnelMode::ethernet;
    } else {
        return std::nullopt;
    }
    if (!device) return request;
    const std::size_t colon = device->find(':');
    // Without a colon the count is npos and substr takes the whole text: "3" sets the local unit
    // to 3 and leaves the remote one at its default, while "3:4" sets both.
    const std::optional<std::uint32_t> local = parse_tunnel_id(device->substr(0, colon));
    if (!local) return std::nullopt;
    request.local_unit = *local;
    if (colon != std::string_view::npos) {
        const std::optional<std::uint32_t> remote = parse_tunnel_id(device->substr(colon + 1));
        if (!remote) return std::nullopt;
        request.remote_unit = *remote;
    }
    return request;
}

std::string x11_cookie_hex(std::span<const std::uint8_t> cookie) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(cookie.size() * 2);
    for (std::uint8_t byte : cookie) {
        // High half first, with leading zeros kept: 0xA7 gives "a7" and 0x05 gives "05", so the
        // text is exactly twice as long as the cookie.
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

}  // namespace quorv::ssh::sshconf
