/*
 * Turns the text of a server address into its separate, normalised parts and writes them back out
 * as one string. parse_url walks a cleaned copy of the input with a single cursor, in the order
 * scheme, authority, path, query, fragment, and stops at the first part it cannot accept. The host
 * goes through parse_special_host, which picks between the IPv6 parser, the IPv4 parser and the
 * ICU domain conversion. The other parts are percent-encoded as they are stored, so href only has
 * to join them. The helpers keep no state between calls.
 */
#include "pwmanager/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

namespace quorv::pwmanager {

namespace {

// The character tests compare ranges directly, so the result does not depend on the locale, and a
// negative char from a non-ASCII byte simply gives false.
bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The caller must have checked the character with is_ascii_hex; anything else gives a meaningless
// number. Both cases work: 'F' becomes 'f', then 5 + 10 = 15.
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    return to_lower(c) - 'a' + 10;
}

// Also serves as the test for a special scheme: parse_url treats a scheme without an entry here as
// recognised by name only. The scheme must already be in lower case.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Percent-encode sets, as predicates over one byte (bytes above 0x7E are always encoded).
enum class EncodeSet { fragment, query, special_query, path, userinfo };

// '%' is in none of the sets, so an escape already present in the input passes through unchanged:
// "%40" stays "%40" and does not become "%2540".
bool in_set(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;
    auto any_of = [b](std::string_view chars) {
        return chars.find(static_cast<char>(b)) != std::string_view::npos;
    };
    switch (set) {
        case EncodeSet::fragment:
            return any_of(" \"<>`");
        case EncodeSet::query:
            return any_of(" \"#<>");
        case EncodeSet::special_query:
            return any_of(" \"#<>'");
        case EncodeSet::path:
            return any_of(" \"#<>?`{}");
        case EncodeSet::userinfo:
            return any_of(" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

// Appends to `out` without clearing it. It works byte by byte, so a UTF-8 character gives one
// escape for each of its bytes: "é" becomes "%C3%A9".
void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        // Where char is signed, a byte above 0x7F would be negative, and the shift below would
        // index before the start of kHex.
        auto b = static_cast<unsigned char>(c);
        if (in_set(b, set)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
}

// A '%' without two hex digits after it is copied as it stands and is no error. The result can
// hold any byte, including NUL and '/', so the caller has to check it.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- IPv4 ----

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A lone "0" is too short for either prefix test and stays decimal. "010" is octal 8, and "08"
    // is no number because 8 is not an octal digit.
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // Only a bare "0x" gets here, since the octal branch leaves at least one character. It counts
    // as zero.
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex(c)) digit = hex_value(c);
        if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
        if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        if (digit < 0) return std::nullopt;
        value = value * radix + digit;
        // The cap keeps the next multiplication far from overflowing 64 bits, however many digits
        // follow. The largest limit in parse_ipv4 is 2^32, so a capped value is still rejected
        // there.
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;  // anything this large fails
    }
    return value;
}

// Returns at least one part, even for empty text, so callers may use back() without a check.
// "a.b." gives "a", "b" and an empty part. The parts are views into `text` and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4." still
// counts.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return make_error("IPv4 address with too many parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return make_error("IPv4 address part is not a number");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return make_error("IPv4 address part out of range");
    // With n parts, the last one has 5 - n bytes to fill. For "0x7f.1" n is 2, so the limit is
    // 2^24 and the address is (127 << 24) + 1, which is 127.0.0.1. The part count is between 1 and
    // 4 here, which keeps the shift between 8 and 32.
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return make_error("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end yields NUL, which matches neither ':' nor '.' nor a hex digit, so
    // looking ahead needs no bounds check of its own.
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    auto fail = [] { return make_error("invalid IPv6 address"); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail();
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        // A ninth group, or a "::" after eight full groups, ends here before anything is written
        // past the array.
        if (piece == 8) return fail();
        if (at(p) == ':') {
            // A second "::" would make it ambiguous how many zero groups each one stands for.
            if (compress) return fail();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < in.size() && is_ascii_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.' && p < in.size()) {
            if (length == 0) return fail();
            p -= length;
            // The IPv4 tail fills two groups, so it can start at index 6 at the latest.
            if (piece > 6) return fail();
            int numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail();
                    }
                }
                if (p >= in.size() || !is_ascii_digit(at(p))) return fail();
                while (p < in.size() && is_ascii_digit(at(p))) {
                    unsigned number = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail();
                    ++p;
                }
                // Two decimal numbers share one group: 192 and 0 become 192 * 256 + 0 = 0xC000.
                // The index moves on after the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            break;
        } else if (p < in.size() && at(p) == ':') {
            ++p;
            // A single colon at the very end has no group after it, so "1:" fails. In "1::" the
            // second colon is still left and is handled at the top of the loop.
            if (p >= in.size()) return fail();
        } else if (p < in.size()) {
            return fail();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the groups read after "::" to the end of the array, last one first, leaving zeros
        // in the gap. For "1::2", compress is 2 and piece is 3, so one swap exchanges index 7 with
        // index 2 and gives 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    // Serialise: the first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> best_start;
    // Starting at 1 means a single zero group is never shortened. The strict comparison below
    // keeps the earlier of two runs of equal length.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best_start && *best_start == i) {
            // The group before the run has already written its own colon, so one more completes
            // "::". At index 0 there is no such group, and both are written here.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string hex;
        unsigned v = address[i];
        do {
            hex.insert(hex.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += hex;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- domains ----

struct IdnaCloser {
    // Called by the unique_ptr in domain_to_ascii, so the handle is closed on every way out of
    // that function.
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Converts a UTF-8 domain to its ASCII form, in which labels outside ASCII become Punycode labels.
Result<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                                UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                                            &status));
    if (U_FAILURE(status)) return make_error("IDNA processing is not available");
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                            out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU functions return at once when the status passed in is already a failure, so it must
        // be reset before the second call. The first call has returned the length needed.
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        out.assign(static_cast<std::size_t>(length), '\0');
        length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                        out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return make_error("invalid domain");
    // Browsers process hosts without the hyphen rules and without the DNS length checks.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return make_error("invalid domain");
    out.resize(static_cast<std::size_t>(length));
    // A non-empty input can still end up empty, because the mapping removes some characters, such
    // as the soft hyphen.
    if (out.empty()) return make_error("empty host");
    return out;
}

bool is_forbidden_domain_byte(unsigned char b) {
    if (b <= 0x20 || b == 0x7F) return true;
    return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(b)) != std::string_view::npos;
}

// ---- paths ----

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
// Each dot may also be written as %2e in either case, so ".%2E" and "%2e%2e" go up a level just as
// ".." does.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string lower;
    for (char c : s) lower += to_lower(c);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

Result<std::string> parse_special_host(std::string_view input) {
    // The bracket test comes before percent-decoding, so "%5B::1%5D" is not read as an IPv6
    // address. It is handled as a domain, and its '[' is then refused.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return make_error("unclosed IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    std::string domain = percent_decode(input);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    // The check has to follow decoding and mapping, since both can bring in a delimiter: "%2F"
    // decodes to '/', and the full-width solidus is mapped to it. Such a byte in the host would
    // change how the result of href is split.
    for (char c : *ascii)
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c)))
            return make_error("forbidden host code point");
    // Tested on the ASCII form, so full-width digits, which the mapping turns into ordinary ones,
    // are recognised as an IPv4 address too.
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

std::string ParsedUrl::href() const {
    std::string out = scheme + ":";
    if (!special) return out;
    out += "//";
    // A password without a user name is still written, as ":secret@".
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<ParsedUrl> parse_url(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    ParsedUrl url;
    std::size_t p = 0;
    if (input.empty() || !is_ascii_alpha(input[0])) return make_error("relative URL without a base");
    while (p < input.size() && (is_ascii_alpha(input[p]) || is_ascii_digit(input[p]) || input[p] == '+' ||
                                input[p] == '-' || input[p] == '.'))
        url.scheme += to_lower(input[p++]);
    if (p >= input.size() || input[p] != ':') return make_error("relative URL without a base");
    ++p;
    // This returns before the rest is looked at, so such a URL succeeds with only the scheme
    // filled in. Callers must check `special` before using the other fields.
    if (!default_port(url.scheme)) return url;  // recognised by name only
    url.special = true;

    // Any run of slashes and backslashes before the authority.
    while (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;

    auto is_end_of_authority = [](char c) { return c == '/' || c == '\\' || c == '?' || c == '#'; };
    std::size_t end = p;
    while (end < input.size() && !is_end_of_authority(input[end])) ++end;
    std::string_view authority = std::string_view(input).substr(p, end - p);
    p = end;

    // The last '@' separates the credentials from the host: in "a@b@host" the host is "host" and
    // the user name is "a@b".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (authority.empty()) return make_error("credentials without a host");
        // The first colon splits the two, and later ones belong to the password, where they are
        // encoded: "u:p:q" gives the user "u" and the password "p%3Aq".
        auto colon = userinfo.find(':');
        percent_encode(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos)
            percent_encode(url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
        // Earlier "@" signs belong to the credentials; userinfo encoding already turned them to %40.
    }

    // Host and port: a ":" outside brackets starts the port.
    std::size_t port_at = std::string_view::npos;
    // The colons inside "[::1]" must not be taken for the start of a port. In "[::1]:8443" only
    // the one at index 5 is.
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) {
            port_at = i;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, port_at);
    if (host_text.empty()) return make_error("missing host");
    auto host = parse_special_host(host_text);
    if (!host) return std::move(host).error();
    url.host = std::move(host).value();
    if (port_at != std::string_view::npos) {
        std::string_view digits = authority.substr(port_at + 1);
        // A colon with nothing after it is accepted and means no port.
        if (!digits.empty()) {
            std::uint32_t port = 0;
            for (char c : digits) {
                if (!is_ascii_digit(c)) return make_error("invalid port");
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                // Checked after each digit, so the value never exceeds 65535 * 10 + 9 and cannot
                // overflow, however many digits there are.
                if (port > 65535) return make_error("port out of range");
            }
            if (port != *default_port(url.scheme)) url.port = static_cast<std::uint16_t>(port);
        }
    }

    // Path.
    std::vector<std::string> segments;
    bool more = true;
    if (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;
    while (more) {
        std::size_t seg_end = p;
        while (seg_end < input.size() && input[seg_end] != '/' && input[seg_end] != '\\' &&
               input[seg_end] != '?' && input[seg_end] != '#')
            ++seg_end;
        std::string_view segment = std::string_view(input).substr(p, seg_end - p);
        bool slash_follows = seg_end < input.size() && (input[seg_end] == '/' || input[seg_end] == '\\');
        if (is_double_dot(segment)) {
            // Going up from the root has no effect, so "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves an empty one in its place, which keeps the trailing
            // slash: "/a/b/.." becomes "/a/", and "/a/." does too.
            if (!slash_follows) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (!slash_follows) segments.emplace_back();
        } else {
            std::string encoded;
            percent_encode(encoded, segment, EncodeSet::path);
            // Empty segments are kept, so "/a//b" stays as it is.
            segments.push_back(std::move(encoded));
        }
        p = seg_end;
        if (slash_follows) {
            ++p;
        } else {
            more = false;
        }
    }
    for (const auto& segment : segments) url.path += "/" + segment;

    if (p < input.size() && input[p] == '?') {
        // The query ends at the first '#'. Further '?' signs before it are part of the query.
        auto hash = input.find('#', p);
        std::string_view query =
            std::string_view(input).substr(p + 1, (hash == std::string::npos ? input.size() : hash) - p - 1);
        // Set before any text is added, so that a bare "?" gives an empty query and href writes
        // the "?" again. The fragment below is handled in the same way.
        url.query.emplace();
        percent_encode(*url.query, query, EncodeSet::special_query);
        p = hash == std::string::npos ? input.size() : hash;
    }
    if (p < input.size() && input[p] == '#') {
        url.fragment.emplace();
        percent_encode(*url.fragment, std::string_view(input).substr(p + 1), EncodeSet::fragment);
    }
    return url;
}

}  // namespace quorv::pwmanager
