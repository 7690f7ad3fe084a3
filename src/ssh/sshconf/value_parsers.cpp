/*
 * Turns the text of configuration values into numbers, names and small structs, or refuses it,
 * without keeping any state between calls. Small ASCII helpers at the top decide what counts as a
 * digit, a letter or an equal word, and the public readers build on them, so a change there
 * reaches many keywords at once. Readers whose refusal has to be explained return an error with
 * its message; the others return an empty optional or false. The composite readers run in layers:
 * a jump hop is split into host and port first, and the port text then goes through the port
 * reader.
 */
#include "ssh/sshconf/value_parsers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Compares plain ranges, so the locale plays no part and a byte above 127, negative where char is
// signed, is simply not a digit.
constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr bool is_alnum(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    // The size test has to come first: std::equal takes its length from `a` alone and would read
    // past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return text::ascii_lower(x) == text::ascii_lower(y);
           });
}

// The explicit test for empty text matters because std::all_of is true for an empty range; the
// number readers rely on it to refuse "".
bool all_digits(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits only, up to `max`; none for anything else or a larger number.
std::optional<std::uint64_t> digits_up_to(std::string_view text, std::uint64_t max) {
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value never grows far past `max` and cannot wrap for
        // the small limits used here. With 65535, "65536" reaches 6553 and then 65536, and is
        // refused; "00022" stays small and gives 22.
        if (value > max) return std::nullopt;
    }
    return value;
}

Error config_error(std::string message) {
    return make_error(Errc::invalid_argument, std::move(message));
}

// UTF-8 text as Unicode scalar values; a byte that does not start a well-formed sequence stands for
// itself (offset past the scalar range, so it never equals a real character).
std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const auto cp = text::well_formed_code_point_at(text, i)) {
            out.push_back(cp->value);
            i += cp->length;
        } else {
            // Adding the byte to 0x110000 keeps different bad bytes apart, so a bad byte in a
            // pattern matches only the same bad byte in the text, and "?" takes exactly one of
            // them.
            out.push_back(0x110000 + static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

// std::from_chars stops at the first character it cannot use, so the end pointer must be compared
// too: "1.2.3" reads as 1.2 with ".3" left over and is refused.
std::optional<double> whole_double(std::string_view text) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Service names a port may be given by (exact case), searched in this order.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 31> service_ports{{
    {"ftp", 21},          {"ssh", 22},
    {"telnet", 23},       {"smtp", 25},
    {"domain", 53},       {"http", 80},
    {"www", 80},          {"kerberos", 88},
    {"pop3", 110},        {"nntp", 119},
    {"ntp", 123},         {"imap", 143},
    {"imap2", 143},       {"ldap", 389},
    {"https", 443},       {"microsoft-ds", 445},
    {"submission", 587},  {"ldaps", 636},
    {"rsync", 873},       {"imaps", 993},
    {"pop3s", 995},       {"socks", 1080},
    {"openvpn", 1194},    {"ms-sql-s", 1433},
    {"mysql", 3306},      {"ms-wbt-server", 3389},
    {"postgresql", 5432}, {"x11", 6000},
    {"redis", 6379},      {"http-alt", 8080},
    {"webcache", 8080},
}};

// IPQoS names (compared ignoring case) and the type-of-service byte of those that have one.
constexpr std::array<std::pair<std::string_view, std::optional<std::uint32_t>>, 27> ipqos_names{{
    {"none", std::nullopt},
    {"af11", 40},
    {"af12", 48},
    {"af13", 56},
    {"af21", 72},
    {"af22", 80},
    {"af23", 88},
    {"af31", 104},
    {"af32", 112},
    {"af33", 120},
    {"af41", 136},
    {"af42", 144},
    {"af43", 152},
    {"cs0", 0},
    {"cs1", 32},
    {"cs2", 64},
    {"cs3", 96},
    {"cs4", 128},
    {"cs5", 160},
    {"cs6", 192},
    {"cs7", 224},
    {"ef", 184},
    {"le", 4},
    {"va", 176},
    {"lowdelay", std::nullopt},
    {"throughput", std::nullopt},
    {"reliability", std::nullopt},
}};

}  // namespace

// Walks both texts once and, on a mismatch, goes back only to the latest star. With "abcbc"
// against "a*c" the star first covers "b", the "c" fits too early, and the star is widened until
// the last "c" ends both texts together.
bool match_wildcard(std::string_view text_utf8, std::string_view pattern_utf8) {
    const std::vector<char32_t> text = scalars(text_utf8);
    const std::vector<char32_t> pattern = scalars(pattern_utf8);
    std::size_t t = 0;
    std::size_t p = 0;
    std::optional<std::size_t> star;  // pattern position of the remembered "*"
    std::size_t mark = 0;             // text position it was remembered at
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p;
            mark = t;
            ++p;
        } else if (star) {
            // Lets the remembered star swallow one more character and retries the rest of the
            // pattern from there. `mark` only grows, so the loop ends; older stars need no second
            // try because the latest one can absorb whatever they would.
            ++mark;
            t = mark;
            p = *star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Reached only when the text is used up, so the pattern matches if nothing but stars was left
    // of it.
    return p == pattern.size();
}

// Adds up one term per round: "1h30m" gives 1 * 3600, then 30 * 60, in total 5400. Any non-digit
// after a number is read as its unit, which is why a term without a unit can only be the last one.
std::optional<double> parse_time_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double total = 0;
    bool seconds_term_seen = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        const std::string_view number = text.substr(start, i - start);
        if (number.empty()) return std::nullopt;
        double unit = 1;
        if (i < text.size()) {
            switch (text::ascii_lower(text[i])) {
                case 's':
                    unit = 1;
                    break;
                case 'm':
                    unit = 60;
                    break;
                case 'h':
                    unit = 3600;
                    break;
                case 'd':
                    unit = 86400;
                    break;
                case 'w':
                    unit = 604800;
                    break;
                default:
                    return std::nullopt;
            }
            ++i;
        }
        // A missing unit and "s" both leave 1 here, so they count as the same kind of term and
        // "5s5" is refused as a second seconds term.
        const bool seconds = unit == 1;
        if (seconds) {
            if (seconds_term_seen) return std::nullopt;
            seconds_term_seen = true;
        }
        // Refuses "1.5h" because the unit is not seconds, and "5." because the fraction has no
        // digit at its end; ".5" passes and gives 0.5.
        if (number.find('.') != std::string_view::npos && (!seconds || !is_digit(number.back()))) {
            return std::nullopt;
        }
        const std::optional<double> value = whole_double(number);
        if (!value) return std::nullopt;
        total += *value * unit;
    }
    return total;
}

std::optional<double> parse_time_seconds(std::string_view text) {
    const std::optional<double> seconds = parse_time_value(text);
    if (!seconds || *seconds < 0 || *seconds > max_time_seconds) return std::nullopt;
    return seconds;
}

// Defined outside the header so that the parse_choice_word template there can build its refusal
// without knowing how errors are made.
Error unsupported_option_error(std::string_view word) {
    return config_error("unsupported option \"" + std::string(word) + "\".");
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return equals_ignoring_case(a, b);
}

// The order of the checks decides the message: "-3000000000" fits 64 bits and is reported as too
// small, while a negative number beyond 64 bits fails the conversion first and is reported as too
// large.
Result<std::int32_t> parse_config_int(std::optional<std::string_view> text) {
    if (!text || text->empty()) return config_error("integer value missing.");
    std::string_view rest = *text;
    while (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    if (!all_digits(rest)) return config_error("integer value invalid.");
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The text is known to be all digits by now, so the conversion can fail only because the
    // number does not fit 64 bits.
    if (ec != std::errc{} || ptr != rest.data() + rest.size())
        return config_error("integer value too large.");
    // Looks at the first character of the original text, not at the signs skipped above, so "-5"
    // is refused while "+-5" gives 5 and "-0" gives 0.
    if (text->front() == '-' && value != 0) return config_error("integer value too small.");
    if (value > std::numeric_limits<std::int32_t>::max()) return config_error("integer value too large.");
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (all_digits(text)) {
        const std::optional<std::uint64_t> value = digits_up_to(text, 65535);
        // All-digit text is settled here and never falls through to the service names, so "70000"
        // is refused at once.
        if (!value) return std::nullopt;
        return static_cast<std::uint16_t>(*value);
    }
    for (const auto& [name, port] : service_ports) {
        if (name == text) return port;
    }
    return std::nullopt;
}

bool is_ipqos_value(std::string_view text) {
    for (const auto& entry : ipqos_names) {
        if (equals_ignoring_case(entry.first, text)) return true;
    }
    return digits_up_to(text, 255).has_value();
}

// An empty result does not prove the word invalid: "none" is a valid value without a byte. Callers
// that must tell the two apart need is_ipqos_value as well. "ef" gives 184, "16" gives 16 and
// "256" gives nothing.
std::optional<std::uint32_t> ipqos_type_of_service(std::string_view text) {
    for (const auto& [name, value] : ipqos_names) {
        if (equals_ignoring_case(name, text)) return value;
    }
    const std::optional<std::uint64_t> number = digits_up_to(text, 255);
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

Result<std::string> check_domain_name(std::string_view text) {
    if (text.empty()) return config_error("empty domain name");
    const char first = text.front();
    // Tested before lower-casing, so this message quotes the text as given while the later ones
    // quote the lowered name. It also refuses a leading "." or "-".
    if (first != '_' && !is_alnum(first)) {
        return config_error("domain name \"" + std::string(text) + "\" starts with invalid character");
    }
    std::string name(text);
    for (char& c : name) c = text::ascii_lower(c);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.' && i > 0 && name[i - 1] == '.') {
            return config_error("domain name \"" + name + "\" contains consecutive separators");
        }
        if (!is_alnum(c) && c != '-' && c != '.' && c != '_') {
            return config_error("domain name \"" + name + "\" contains invalid characters");
        }
    }
    // A leading dot and a double dot were refused above, so at most one dot is removed and the
    // name cannot become empty: "Example.COM." gives "example.com".
    if (name.back() == '.') name.pop_back();
    return name;
}

// Keeps the whole part in integer arithmetic and uses floating point only for the fraction, so
// large sizes without a fraction stay exact. "1.5K" is 1 * 1024 plus 0.5 * 1024, which is 1536.
std::optional<std::int64_t> parse_size_value(std::string_view text) {
    text = text::trim_white_space_start(text);
    std::size_t i = 0;
    std::size_t dot = std::string_view::npos;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) {
        if (text[i] == '.') {
            if (dot != std::string_view::npos) return std::nullopt;
            dot = i;
        }
        ++i;
    }
    if (i == 0) return std::nullopt;
    std::int64_t multiplier = 1;
    if (i < text.size()) {
        // The unit must be the last character, so "1KB" and "1K " are both refused.
        if (i + 1 != text.size()) return std::nullopt;
        static constexpr std::string_view letters = "bkmgtpe";
        const std::size_t power = letters.find(text::ascii_lower(text[i]));
        if (power == std::string_view::npos) return std::nullopt;
        // The position in `letters` is the power of 1024: "b" shifts by 0, "k" by 10 and "e" by
        // 60, which still fits a signed 64-bit value. Reordering the letters would change every
        // unit.
        multiplier = std::int64_t{1} << (10 * power);
    }
    // `dot` is npos when there is no dot, so the smaller of the two is then the end of the digits.
    // An empty whole part counts as 0, which makes ".5K" 512.
    const std::string_view whole = text.substr(0, std::min(i, dot));
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1, i - dot - 1);
    std::int64_t integer = 0;
    if (!whole.empty()) {
        const auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), integer);
        if (ec != std::errc{} || ptr != whole.data() + whole.size()) return std::nullopt;
    }
    std::int64_t product = 0;
    // "7E" still fits, but "8E" would be 2 to the power 63, one more than the largest signed
    // 64-bit value, and gives nothing.
    if (__builtin_mul_overflow(integer, multiplier, &product)) return std::nullopt;
    // Bytes cannot be split, so a fraction without a unit or with "b" is dropped: "1.9" and "1.9b"
    // both give 1.
    if (multiplier == 1 || fraction.empty()) return product;
    const std::optional<double> part = whole_double(std::string("0.").append(fraction));
    if (!part) return std::nullopt;
    const double scaled = std::trunc(*part * static_cast<double>(multiplier));
    const std::int64_t extra = scaled >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                                                               : static_cast<std::int64_t>(scaled);
    std::int64_t sum = 0;
    // A long run of nines rounds to a fraction of exactly 1, so "7." with twenty nines and "E"
    // adds up to 2 to the power 63 and has to be caught here.
    if (__builtin_add_overflow(product, extra, &sum)) return std::nullopt;
    return sum;
}

std::optional<std::uint32_t> parse_tunnel_id(std::string_view text) {
    if (equals_ignoring_case(text, "any")) return tunnel_any_unit;
    // The limit lies below `tunnel_any_unit`, which is 2147483647, so no number written out in
    // digits can be mistaken for "any".
    const std::optional<std::uint64_t> number = digits_up_to(text, 2147483645);
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

bool is_tunnel_id(std::string_view text) {
    return parse_tunnel_id(text).has_value();
}

// Only the first colon splits. In "1:2:3" the second half is "2:3", which is not a tunnel id, so
// the value is refused; "any:" fails on its empty second half.
bool is_tunnel_device(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return is_tunnel_id(text);
    return is_tunnel_id(text.substr(0, colon)) && is_tunnel_id(text.substr(colon + 1));
}

// Stops at the first unknown element and names it. An empty element is looked up like any other,
// so an empty value or a trailing comma is refused unless `known` holds an empty name.
Status check_algorithm_list(std::string_view text, std::span<const std::string_view> known) {
    if (text.starts_with('-')) return ok_status();
    if (text.starts_with('^') || text.starts_with('+')) text.remove_prefix(1);
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view element = text.substr(0, comma);
        if (std::find(known.begin(), known.end(), element) == known.end()) {
            return config_error("unknown algorithm \"" + std::string(element) + "\"");
        }
        if (comma == std::string_view::npos) return ok_status();
        text.remove_prefix(comma + 1);
    }
}

namespace {
// Both functions below read this table. Every entry ends in "-" so that the mechanism digest can
// be appended directly.
constexpr std::array<std::string_view, 7> gss_kex_prefixes = {
    "gss-gex-sha1-",       "gss-group1-sha1-",     "gss-group14-sha1-",      "gss-group14-sha256-",
    "gss-group16-sha512-", "gss-nistp256-sha256-", "gss-curve25519-sha256-",
};
// The base64 MD5 digest of the Kerberos V5 mechanism OID's DER encoding.
constexpr std::string_view gss_kex_krb5_suffix = "toWM5Slw5Ew8Mqkay+al2g==";
}  // namespace

bool is_gss_kex_list(std::string_view text) {
    if (text.empty()) return false;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view element = text.substr(0, comma);
        if (element.empty()) return true;
        const bool known = std::any_of(gss_kex_prefixes.begin(), gss_kex_prefixes.end(),
                                       [element](std::string_view p) { return element.starts_with(p); });
        if (!known) return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// Compares the whole text, unlike is_gss_kex_list, which looks only at how an element starts. A
// full method name therefore passes that check but gives nothing here.
std::optional<std::string> gss_kex_method_name(std::string_view prefix) {
    for (std::string_view known : gss_kex_prefixes) {
        if (prefix == known) return std::string(known) + std::string(gss_kex_krb5_suffix);
    }
    return std::nullopt;
}

// The result points into `text`, which must outlive it. "[::1]:22" gives host "::1" and port "22",
// while "::1" without brackets is refused for its second colon. "host:" and "host" give the same
// result, with an empty port.
std::optional<HostPort> split_host_port(std::string_view text) {
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view host = text.substr(1, close - 1);
        // Has to come before the next line, which reads the character after the bracket.
        if (close + 1 == text.size()) return HostPort{host, {}};
        if (text[close + 1] != ':') return std::nullopt;
        return HostPort{host, text.substr(close + 2)};
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return HostPort{text, {}};
    if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    return HostPort{text.substr(0, colon), text.substr(colon + 1)};
}

Result<JumpHop> parse_jump_hop(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    const auto invalid = [&] { return config_error("Invalid ProxyJump \"" + std::string(trimmed) + "\""); };
    std::string_view rest = trimmed;
    if (rest.size() >= 6 && rest.starts_with("ssh://")) rest.remove_prefix(6);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    JumpHop hop;
    // Splits at the last "@", so a user name may hold one itself: "a@b@host" gives user "a@b" and
    // host "host".
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        hop.user = std::string(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    const std::optional<HostPort> parts = split_host_port(rest);
    if (!parts) return invalid();
    // An empty port text, as in "host:", leaves the port unset instead of failing. Otherwise a
    // service name works as well as digits.
    if (!parts->port.empty()) {
        const std::optional<std::uint16_t> port = parse_port(parts->port);
        // parse_port accepts 0, so it has to be refused here to keep the promise that a hop's port
        // is never 0.
        if (!port || *port == 0) return invalid();
        hop.port = *port;
    }
    if (parts->host.empty()) return invalid();
    hop.host = std::string(parts->host);
    return hop;
}

}  // namespace quorv::ssh::sshconf
