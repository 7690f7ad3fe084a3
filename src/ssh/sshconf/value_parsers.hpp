// Readers of OpenSSH client configuration values: wildcard patterns, time values, integers, ports,
// choice words, sizes, domain names, IPQoS words, tunnel devices, algorithm lists, host and port
// pairs and ProxyJump hops. The keyword evaluator checks lines with them; the option tables, the
// host-key checks and the forwarding code read stored values with the same functions.
// Pure functions without state; they fail only by their result, with OpenSSH's own words where the
// configuration reader shows a message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::sshconf {

// Whole-text match of an OpenSSH pattern: "*" any run of characters (none too), "?" exactly one
// character (a Unicode scalar value), every other character itself, letter case kept. Greedy with a
// single remembered star, so a "*" of the text facing a "*" of the pattern is first taken literally.
bool match_wildcard(std::string_view text, std::string_view pattern);

// An OpenSSH time value in seconds: terms of a number and an optional unit (s, m, h, d, w in either
// case) with nothing between them; a term without a unit only at the end; at most one seconds term;
// a fraction only in the seconds term, ending in a digit. "1h30m" is 5400, "1.5" is 1.5. No upper
// bound: callers apply their own.
std::optional<double> parse_time_value(std::string_view text);
// The same, accepted only from 0 to 2147483647 seconds (the limit of every time keyword).
std::optional<double> parse_time_seconds(std::string_view text);
inline constexpr double max_time_seconds = 2147483647.0;

// The stored word of the first pair of `table` whose `accepted` word equals `word` ignoring ASCII
// case (absent counts as empty), or "unsupported option \"W\"." with W as given. A table is any
// range of pairs with `accepted` and `stored` texts (the choice tables of the keyword rules); an
// empty `stored` stands for the accepted word itself.
template <class Table>
Result<std::string_view> parse_choice_word(std::optional<std::string_view> word, const Table& table);

// The message of a word that is not in a choice table.
Error unsupported_option_error(std::string_view word);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

// A configuration integer from 0 to 2147483647: "integer value missing." (absent or empty),
// "integer value invalid.", "integer value too small." (a leading "-" and not 0) or "integer value
// too large.". Leading signs are skipped ("-0" is 0, "+-5" is 5).
Result<std::int32_t> parse_config_int(std::optional<std::string_view> text);

// A port: decimal digits (leading zeros allowed) up to 65535, 0 included, or a service name of the
// built-in table ("ssh" is 22; case matters). Callers refuse 0 where it is not allowed.
std::optional<std::uint16_t> parse_port(std::string_view text);

// An IPQoS word: one of the names (af11..af43, cs0..cs7, ef, le, va, none, lowdelay, throughput,
// reliability; ignoring case) or decimal digits up to 255.
bool is_ipqos_value(std::string_view text);
// The type-of-service byte an IPQoS word asks for; none for "none", "lowdelay", "throughput",
// "reliability" (no DSCP value of their own) and for anything that is not an IPQoS word.
std::optional<std::uint32_t> ipqos_type_of_service(std::string_view text);

// A CanonicalDomains name, lower-cased without one trailing ".", or "empty domain name",
// "domain name \"T\" starts with invalid character", "domain name \"L\" contains consecutive
// separators", "domain name \"L\" contains invalid characters".
Result<std::string> check_domain_name(std::string_view text);

// A size in bytes: leading white space, a decimal number with an optional fraction, then nothing
// or one unit letter B K M G T P E (either case, powers of 1024). "1.5K" is 1536, "1.9" is 1;
// none on overflow.
std::optional<std::int64_t> parse_size_value(std::string_view text);

// "Any tunnel device": the unit number that lets the server choose.
inline constexpr std::uint32_t tunnel_any_unit = 0x7FFFFFFF;
// One tunnel unit: "any" (ignoring case, `tunnel_any_unit`) or decimal digits up to 2147483645.
std::optional<std::uint32_t> parse_tunnel_id(std::string_view text);
bool is_tunnel_id(std::string_view text);
// A TunnelDevice value: one tunnel id, or two joined by the first ":".
bool is_tunnel_device(std::string_view text);

// An algorithm-list value checked against the known names: "-..." passes unchecked (a removal
// list); a leading "^" or "+" is skipped; every comma-separated element must be a known name
// (exact case), else "unknown algorithm \"E\"".
Status check_algorithm_list(std::string_view text, std::span<const std::string_view> known);

// A GSSAPIKexAlgorithms value: comma-separated GSSAPI key exchange methods, each starting with one
// of the method prefixes ("gss-group14-sha256-", ...; exact case; the full name passes too). Empty
// text or an element with no known prefix: false; the check stops with true at the first empty
// element, so a trailing comma is accepted.
bool is_gss_kex_list(std::string_view text);

// The full method name of a prefix ("gss-group14-sha256-" + the Kerberos V5 digest text); none for
// any text that is not one of the seven prefixes.
std::optional<std::string> gss_kex_method_name(std::string_view prefix);

// "host", "host:port", "[host]" or "[host]:port", unchecked (either part may be empty); none for an
// unclosed bracket, text after "]" other than ":port", or a second ":" outside brackets.
struct HostPort {
    std::string_view host;
    std::string_view port;
    bool operator==(const HostPort&) const = default;
};
std::optional<HostPort> split_host_port(std::string_view text);

// One ProxyJump hop "[ssh://][user@]host[:port][/]".
struct JumpHop {
    std::string host;                   // never empty
    std::optional<std::string> user;    // present (possibly empty) when the hop holds "@"
    std::optional<std::uint16_t> port;  // never 0
    bool operator==(const JumpHop&) const = default;
};
// The hop, or "Invalid ProxyJump \"H\"" naming the trimmed text.
Result<JumpHop> parse_jump_hop(std::string_view text);

template <class Table>
Result<std::string_view> parse_choice_word(std::optional<std::string_view> word, const Table& table) {
    const std::string_view given = word.value_or(std::string_view{});
    for (const auto& pair : table) {
        if (equals_ignoring_ascii_case(pair.accepted, given)) {
            const std::string_view stored = pair.stored;
            return stored.empty() ? std::string_view(pair.accepted) : stored;
        }
    }
    return unsupported_option_error(given);
}

}  // namespace quorv::ssh::sshconf
