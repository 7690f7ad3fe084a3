// Reading the OpenSSH known_hosts format and answering the host-key check's questions of it:
// the entries and line errors of a text, whether an entry applies to a host name (patterns
// with "*", "?" and "!", or hashed "|1|salt|hash" names), the lookup of a presented key
// (found, changed, revoked, not found) and whether a CA is trusted through @cert-authority.
// No state and no file access: callers hand in the text and its source name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/knownhosts/public_key.hpp"

namespace quorv::ssh::knownhosts {

enum class HostMarker : std::uint8_t { None, CertAuthority, Revoked };

// "|1|salt|hash": the salt is 20 bytes; the hash is 20 bytes, or empty when its text was not
// the canonical Base64 of 20 bytes (such an entry never matches).
struct HashedHost {
    std::array<std::uint8_t, 20> salt{};
    Bytes hash;
};

// The comma-separated patterns as written (letter case unchanged), in order.
struct HostPatterns {
    std::vector<std::string> patterns;
};

using HostField = std::variant<HashedHost, HostPatterns>;

struct KnownHostEntry {
    std::string key_type;  // the key-type column as written
    Bytes key_blob;        // the decoded key column
    std::string source;    // file display name, or "KnownHostsCommand"
    ParsedPublicKey parsed_key;
    HostField host_field;
    std::optional<std::string> comment;  // the rest of the line after the key, verbatim
    std::uint32_t line = 0;              // 1-based within its source
    HostMarker marker = HostMarker::None;
};

enum class LineErrorKind : std::uint8_t {
    InvalidMarker,
    TruncatedLine,
    BadHostHash,
    Ssh1Key,
    UnknownKeyType,  // detail: the key type
    ShortRsaKey,
    InvalidKey,  // detail: "bad base64", the key parser's message or the type mismatch
    LongLine,    // longer than kKnownHostsLineMax; not read
};

// The longest line a known_hosts reader takes (a line holds one key: an RSA key of 16384 bits or
// a certificate with many principals is a few KiB). A longer line is a line error of its own and
// is not held while it is passed over.
inline constexpr std::size_t kKnownHostsLineMax = std::size_t{64} * 1024;

struct LineError {
    LineErrorKind kind = LineErrorKind::TruncatedLine;
    std::string detail;
};

// The message of a line error ("invalid marker", "unknown key type \"foo-key\"", ...).
std::string line_error_message(const LineError& error);

struct KnownHostsLineError {
    LineError error;
    std::string source;
    std::string raw_line;  // as cut from the text (CR and byte-order mark included)
    std::uint32_t line = 0;

    // "{source}:{line}: {message}", the warning the loader logs.
    std::string display_text() const;
};

struct ParsedKnownHosts {
    std::vector<KnownHostEntry> entries;
    std::vector<KnownHostsLineError> errors;
};

// Nothing (blank or comment), an entry (no source, line 0) or a line error.
using KnownHostsLine = std::variant<std::monostate, KnownHostEntry, LineError>;

KnownHostsLine parse_known_hosts_line(std::string_view line);
ParsedKnownHosts parse_known_hosts_text(std::string_view text, std::string_view source);

// The same for the lookup of one host: only the entries whose host field matches one of `names`
// (the only ones lookup_host_key and is_trusted_ca look at), so the key column of every other
// line is not read. Line errors are those of lines rejected before their host field was known
// (markers, hashed names) and of the host's own lines, as ssh reports them.
ParsedKnownHosts parse_known_hosts_for_names(std::string_view text, std::string_view source,
                                             std::span<const std::string> names);

// One line of a text (as split_known_hosts_lines cuts it, `number` counted from 1) read into `out`
// as parse_known_hosts_text reads it, or parse_known_hosts_for_names when `names` is given: for a
// reader that takes a file a piece at a time and holds one line.
void parse_known_hosts_line_into(ParsedKnownHosts& out, std::string_view raw, std::uint32_t number,
                                 std::string_view source, const std::span<const std::string>* names);

// The line error of line `number`, longer than kKnownHostsLineMax; `start` is its beginning as
// far as it was held (at most kKnownHostsLineMax bytes).
KnownHostsLineError long_line_error(std::string_view source, std::uint32_t number, std::string_view start);

// Cuts a text into lines as the parser does (a final LF dropped, then cut at every LF).
std::vector<std::string_view> split_known_hosts_lines(std::string_view text);

bool entry_matches_name(const KnownHostEntry& entry, std::string_view name);
bool host_field_matches_name(const HostField& field, std::string_view name);

// "|1|" Base64(salt) "|" Base64(HMAC-SHA1(salt, name)); the name as passed in (callers lower-case).
std::string hash_host_name(std::string_view name, std::span<const std::uint8_t, 20> salt);

namespace lookup {
struct Found {
    KnownHostEntry entry;  // the key's line, or the @cert-authority line of a certificate's CA
};
struct Changed {
    std::vector<KnownHostEntry> candidates;  // every matching entry without marker, in order
    KnownHostEntry reported;                 // the last candidate with the examined marker
};
struct Revoked {
    KnownHostEntry entry;  // the @revoked line
};
struct NotFound {
    std::vector<KnownHostEntry> other_keys;  // at most one per group: RSA, ECDSA, Ed25519, ML-DSA
};
struct Error {
    std::string message;
};
}  // namespace lookup

using HostKeyLookup =
    std::variant<lookup::Found, lookup::Changed, lookup::Revoked, lookup::NotFound, lookup::Error>;

HostKeyLookup lookup_host_key(std::span<const KnownHostEntry> entries, std::span<const std::string> names,
                              std::string_view key_type, ByteView key_blob);

bool is_trusted_ca(std::span<const KnownHostEntry> entries, std::span<const std::string> names,
                   std::string_view ca_key_type, ByteView ca_key_blob);

}  // namespace quorv::ssh::knownhosts
