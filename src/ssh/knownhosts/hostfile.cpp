#include "ssh/knownhosts/hostfile.hpp"

#include <algorithm>

#include "ssh/knownhosts/digest.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::knownhosts {
namespace {

constexpr std::size_t kMaxPatternLength = 1022;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view skip_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return s.substr(i);
}

std::size_t find_blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (is_blank(s[i])) return i;
    return std::string_view::npos;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

LineError error_of(LineErrorKind kind, std::string detail = {}) {
    return LineError{kind, std::move(detail)};
}

bool has_blank_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); });
}

// 20 bytes of Base64 text into `out`: the usual canonical text without allocating, any other
// spelling through the general decoder (blanks removed).
bool decode_20(std::string_view text, std::array<std::uint8_t, 20>& out) {
    if (base64_decode_exact(text, out)) return true;
    auto decoded = base64_decode_blanks(text);
    if (!decoded || decoded->size() != 20) return false;
    std::copy(decoded->begin(), decoded->end(), out.begin());
    return true;
}

std::variant<HashedHost, LineError> parse_hashed(std::string_view field) {
    const auto bad = [] { return error_of(LineErrorKind::BadHostHash); };
    if (field.size() < 3 || !field.starts_with("|1|")) return bad();
    const std::string_view rest = field.substr(3);
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar > 1024) return bad();
    HashedHost host;
    if (!decode_20(rest.substr(0, bar), host.salt)) return bad();
    // The hash counts only in its canonical form (encoding the bytes again gives the text back).
    const std::string_view hash_text = rest.substr(bar + 1);
    std::array<std::uint8_t, 20> hash{};
    if (!has_blank_byte(hash_text) && base64_decode_exact(hash_text, hash))
        host.hash.assign(hash.begin(), hash.end());
    return host;
}

HostPatterns parse_patterns(std::string_view field) {
    if (field.ends_with(',')) field.remove_suffix(1);
    HostPatterns out;
    for (;;) {
        const std::size_t comma = field.find(',');
        out.patterns.emplace_back(field.substr(0, comma));
        if (comma == std::string_view::npos) break;
        field.remove_prefix(comma + 1);
    }
    return out;
}

// Glob match of a lower-cased pattern against a lower-cased name: "*" any run, "?" one byte.
bool glob_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool patterns_match(const HostPatterns& host, std::string_view lowered_name) {
    bool matched = false;
    std::string pattern;
    for (const auto& written : host.patterns) {
        std::string_view p = written;
        const bool negated = p.starts_with('!');
        if (negated) p.remove_prefix(1);
        if (p.size() > kMaxPatternLength) return false;
        pattern.assign(p);
        for (char& c : pattern) c = text::ascii_lower(c);
        if (glob_match(pattern, lowered_name)) {
            if (negated) return false;
            matched = true;
        }
    }
    return matched;
}

using Entries = std::vector<const KnownHostEntry*>;

bool matches_any(const KnownHostEntry& entry, std::span<const std::string> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return entry_matches_name(entry, n); });
}

std::optional<ParsedPublicKey> usable_ca(const ParsedPublicKey& key) {
    if (!key.certificate) return std::nullopt;
    auto ca = parse_public_key(key.certificate->ca_key_blob, false);
    if (!ca) return std::nullopt;
    return std::move(ca).value();
}

// The first @revoked candidate listing the key (or the CA of a certificate).
const KnownHostEntry* revoking_entry(const Entries& candidates, const ParsedPublicKey& key,
                                     const std::optional<ParsedPublicKey>& ca) {
    for (const auto* c : candidates) {
        if (c->marker != HostMarker::Revoked) continue;
        if (c->parsed_key.plain_blob == key.plain_blob) return c;
        if (ca && c->parsed_key.plain_blob == ca->plain_blob) return c;
    }
    return nullptr;
}

bool in_group(KeyKind kind, KeyKind::Family group) {
    return kind.family == group;
}

lookup::NotFound not_found(const Entries& candidates, const ParsedPublicKey& presented) {
    lookup::NotFound out;
    constexpr std::array kGroups{KeyKind::Family::Rsa, KeyKind::Family::Ecdsa, KeyKind::Family::Ed25519,
                                 KeyKind::Family::MlDsa44Ed25519};
    for (const auto group : kGroups) {
        if (!presented.is_certificate && in_group(presented.kind, group)) continue;
        for (const auto* c : candidates) {
            if (c->marker != HostMarker::None || c->parsed_key.is_certificate ||
                !in_group(c->parsed_key.kind, group))
                continue;
            if (!revoking_entry(candidates, c->parsed_key, std::nullopt)) out.other_keys.push_back(*c);
            break;
        }
    }
    return out;
}

}  // namespace

std::string line_error_message(const LineError& error) {
    switch (error.kind) {
        case LineErrorKind::InvalidMarker:
            return "invalid marker";
        case LineErrorKind::TruncatedLine:
            return "truncated line";
        case LineErrorKind::BadHostHash:
            return "bad host hash";
        case LineErrorKind::Ssh1Key:
            return "SSH-1 RSA key, no longer supported";
        case LineErrorKind::UnknownKeyType:
            return "unknown key type \"" + error.detail + "\"";
        case LineErrorKind::ShortRsaKey:
            return "RSA key shorter than 1024 bits";
        case LineErrorKind::InvalidKey:
            return "invalid key: " + error.detail;
        case LineErrorKind::LongLine:
            return "the line is longer than " + std::to_string(kKnownHostsLineMax) +
                   " bytes and was not read";
    }
    return "invalid line";
}

std::string KnownHostsLineError::display_text() const {
    return source + ":" + std::to_string(line) + ": " + line_error_message(error);
}

namespace {

// One line; with `names`, a line whose host field matches none of them is nothing (its key
// column is not read).
KnownHostsLine parse_line(std::string_view line, const std::span<const std::string>* names) {
    std::string_view s = skip_blanks(line);
    if (s.empty() || s.front() == '#') return std::monostate{};

    HostMarker marker = HostMarker::None;
    if (s.front() == '@') {
        std::size_t end = s.find(' ');
        if (end == std::string_view::npos) end = s.find('\t');
        if (end == std::string_view::npos) return error_of(LineErrorKind::InvalidMarker);
        const std::string_view word = s.substr(0, end);
        if (word == "@revoked")
            marker = HostMarker::Revoked;
        else if (word == "@cert-authority")
            marker = HostMarker::CertAuthority;
        else
            return error_of(LineErrorKind::InvalidMarker);
        s = skip_blanks(s.substr(end));
        if (s.empty()) return error_of(LineErrorKind::TruncatedLine);
        if (s.front() == '@') return error_of(LineErrorKind::InvalidMarker);
    }

    const std::size_t host_end = find_blank(s);
    if (host_end == std::string_view::npos) return error_of(LineErrorKind::TruncatedLine);
    const std::string_view host_text = s.substr(0, host_end);
    HostField host;
    if (host_text.front() == '|') {
        auto hashed = parse_hashed(host_text);
        if (auto* error = std::get_if<LineError>(&hashed)) return std::move(*error);
        host = std::move(std::get<HashedHost>(hashed));
    } else {
        host = parse_patterns(host_text);
    }
    if (names != nullptr && std::none_of(names->begin(), names->end(), [&](const std::string& name) {
            return host_field_matches_name(host, name);
        }))
        return std::monostate{};

    s = skip_blanks(s.substr(host_end));
    if (s.empty() || s.front() == '#') return error_of(LineErrorKind::TruncatedLine);
    const std::size_t type_end = find_blank(s);
    const std::string_view key_type = s.substr(0, type_end);
    if (type_end == std::string_view::npos)
        return error_of(key_type.size() <= 7 && all_digits(key_type) ? LineErrorKind::Ssh1Key
                                                                     : LineErrorKind::TruncatedLine);
    const KeyTypeName type = parse_key_type_name(key_type);
    if (type.type_class == KeyTypeClass::Unknown) {
        if (key_type.size() <= 7 && all_digits(key_type)) return error_of(LineErrorKind::Ssh1Key);
        return error_of(LineErrorKind::UnknownKeyType, std::string(key_type));
    }

    s = skip_blanks(s.substr(type_end));
    const std::size_t key_end = find_blank(s);
    auto blob = base64_decode_blanks(s.substr(0, key_end));
    if (!blob) return error_of(LineErrorKind::InvalidKey, "bad base64");
    auto parsed = parse_public_key(*blob, true);
    if (!parsed) {
        if (parsed.error().rsa_too_short()) return error_of(LineErrorKind::ShortRsaKey);
        return error_of(LineErrorKind::InvalidKey, parsed.error().message);
    }
    if (!type_name_agrees(key_type, *parsed))
        return error_of(LineErrorKind::InvalidKey, "key type does not match the blob");

    KnownHostEntry entry;
    entry.key_type = std::string(key_type);
    entry.key_blob = std::move(*blob);
    entry.parsed_key = std::move(parsed).value();
    entry.host_field = std::move(host);
    if (key_end != std::string_view::npos) {
        const std::string_view comment = skip_blanks(s.substr(key_end));
        if (!comment.empty()) entry.comment = std::string(comment);
    }
    entry.marker = marker;
    return KnownHostsLine{std::in_place_type<KnownHostEntry>, std::move(entry)};
}

// Calls `each(line, number)` for the lines of a text as split_known_hosts_lines cuts them.
template <class F>
void for_each_line(std::string_view text, F&& each) {
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    else if (text.empty())
        return;
    std::uint32_t number = 0;
    for (;;) {
        const std::size_t lf = text.find('\n');
        each(text.substr(0, lf), ++number);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
}

ParsedKnownHosts parse_text(std::string_view text, std::string_view source,
                            const std::span<const std::string>* names) {
    ParsedKnownHosts out;
    if (names == nullptr)
        out.entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for_each_line(text, [&](std::string_view raw, std::uint32_t number) {
        parse_known_hosts_line_into(out, raw, number, source, names);
    });
    return out;
}

}  // namespace

KnownHostsLine parse_known_hosts_line(std::string_view line) {
    return parse_line(line, nullptr);
}

void parse_known_hosts_line_into(ParsedKnownHosts& out, std::string_view raw, std::uint32_t number,
                                 std::string_view source, const std::span<const std::string>* names) {
    std::string_view line = raw;
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = parse_line(line, names);
    if (auto* entry = std::get_if<KnownHostEntry>(&parsed)) {
        entry->source = std::string(source);
        entry->line = number;
        out.entries.push_back(std::move(*entry));
    } else if (auto* error = std::get_if<LineError>(&parsed)) {
        out.errors.push_back(
            KnownHostsLineError{std::move(*error), std::string(source), std::string(raw), number});
    }
}

KnownHostsLineError long_line_error(std::string_view source, std::uint32_t number, std::string_view start) {
    return KnownHostsLineError{LineError{LineErrorKind::LongLine, ""}, std::string(source),
                               std::string(start.substr(0, kKnownHostsLineMax)), number};
}

std::vector<std::string_view> split_known_hosts_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line, std::uint32_t) { lines.push_back(line); });
    return lines;
}

ParsedKnownHosts parse_known_hosts_text(std::string_view text, std::string_view source) {
    return parse_text(text, source, nullptr);
}

ParsedKnownHosts parse_known_hosts_for_names(std::string_view text, std::string_view source,
                                             std::span<const std::string> names) {
    return parse_text(text, source, &names);
}

bool host_field_matches_name(const HostField& field, std::string_view name) {
    if (const auto* hashed = std::get_if<HashedHost>(&field)) {
        if (hashed->hash.size() != 20) return false;
        const auto mac = hmac_sha1(hashed->salt, as_bytes(name));
        return std::equal(mac.begin(), mac.end(), hashed->hash.begin());
    }
    return patterns_match(std::get<HostPatterns>(field), text::ascii_lower(name));
}

bool entry_matches_name(const KnownHostEntry& entry, std::string_view name) {
    return host_field_matches_name(entry.host_field, name);
}

std::string hash_host_name(std::string_view name, std::span<const std::uint8_t, 20> salt) {
    const auto mac = hmac_sha1(salt, as_bytes(name));
    return "|1|" + base64_encode(salt) + "|" + base64_encode(mac);
}

HostKeyLookup lookup_host_key(std::span<const KnownHostEntry> entries, std::span<const std::string> names,
                              std::string_view key_type, ByteView key_blob) {
    auto parsed = parse_public_key(key_blob, true);
    if (!parsed) return lookup::Error{parsed.error().message};
    const ParsedPublicKey& key = *parsed;
    if (parse_key_type_name(key_type).type_class == KeyTypeClass::Unknown)
        return lookup::Error{"unknown key type \"" + std::string(key_type) + "\""};
    if (!type_name_agrees(key_type, key)) return lookup::Error{"key type does not match the blob"};

    Entries candidates;
    for (const auto& entry : entries)
        if (matches_any(entry, names)) candidates.push_back(&entry);

    const auto ca = usable_ca(key);
    if (const auto* revoked = revoking_entry(candidates, key, ca)) return lookup::Revoked{*revoked};

    if (ca) {
        for (const auto* c : candidates)
            if (c->marker == HostMarker::CertAuthority && c->parsed_key.plain_blob == ca->plain_blob)
                return lookup::Found{*c};
        return not_found(candidates, key);
    }

    const HostMarker examined = key.is_certificate ? HostMarker::CertAuthority : HostMarker::None;
    const KnownHostEntry* reported = nullptr;
    for (const auto* c : candidates) {
        if (c->marker != examined) continue;
        reported = c;
        const auto& known = c->parsed_key;
        if (key.is_certificate
                ? (known.is_certificate && known.blob == key.blob && known.plain_blob == key.plain_blob)
                : (!known.is_certificate && known.plain_blob == key.plain_blob))
            return lookup::Found{*c};
    }
    if (!reported) return not_found(candidates, key);
    lookup::Changed changed;
    for (const auto* c : candidates)
        if (c->marker == HostMarker::None) changed.candidates.push_back(*c);
    changed.reported = *reported;
    return changed;
}

bool is_trusted_ca(std::span<const KnownHostEntry> entries, std::span<const std::string> names,
                   std::string_view ca_key_type, ByteView ca_key_blob) {
    auto ca = parse_public_key(ca_key_blob, false);
    if (!ca) return false;
    if (!type_name_agrees(ca_key_type, *ca)) return false;
    for (const auto& entry : entries) {
        if (entry.marker != HostMarker::CertAuthority) continue;
        if (matches_any(entry, names) && entry.parsed_key.plain_blob == ca->plain_blob) return true;
    }
    return false;
}

}  // namespace quorv::ssh::knownhosts
