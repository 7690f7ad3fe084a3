// Revoked-keys files (RevokedHostKeys): an OpenSSH key revocation list (KRL, binary) or a text
// list of public keys. Parses the file and decides whether a key is revoked in it; a file that
// cannot be used is an error message, which callers treat like a revocation. Pure computation:
// the file is parsed again at every check.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ssh/knownhosts/public_key.hpp"

namespace quorv::ssh::knownhosts {

struct CertRevocation {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> serial_ranges;  // inclusive
    std::optional<ParsedPublicKey> ca_key;                               // none: any CA
    std::set<Bytes> key_ids;
};

struct RevocationList {
    std::string comment;
    std::vector<CertRevocation> cert_revocations;
    std::uint64_t krl_version = 0;
    std::uint64_t generated_date = 0;
    std::uint64_t flags = 0;
    std::set<Bytes> revoked_keys;
    std::set<Bytes> revoked_sha1;
    std::set<Bytes> revoked_sha256;
};

// A value or an error message text.
template <class T>
using KrlResult = std::variant<T, std::string>;

// True when revoked; an error message when the file cannot be used.
KrlResult<bool> check_revoked_keys(ByteView file, std::string_view type_name, ByteView key_blob);

KrlResult<RevocationList> parse_krl(ByteView file);
bool krl_revokes(const RevocationList& list, std::string_view type_name, ByteView key_blob);
KrlResult<bool> check_revoked_text(std::string_view text, std::string_view type_name, ByteView key_blob);

std::string krl_cert_section_error();  // "bad KRL certificate section"
std::string krl_header_error();        // "bad KRL header"
std::string krl_truncated_error();     // "truncated KRL section"

}  // namespace quorv::ssh::knownhosts
