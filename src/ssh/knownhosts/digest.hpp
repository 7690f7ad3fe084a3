// The digests and text encodings known_hosts files, revocation lists and fingerprints use:
// SHA-1, SHA-256, MD5, HMAC-SHA1 and standard Base64 (strict, canonical decoding).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

Sha1Digest sha1(ByteView data);
Sha256Digest sha256(ByteView data);
Md5Digest md5(ByteView data);
Sha1Digest hmac_sha1(ByteView key, ByteView data);

// Standard alphabet with "=" padding.
std::string base64_encode(ByteView bytes);
// Only canonical text: padding present and right, no stray bits, no other characters.
std::optional<Bytes> base64_decode(std::string_view text);
// Canonical text of exactly `out.size()` bytes into `out`, without allocating; false otherwise
// (`out` is then unspecified).
bool base64_decode_exact(std::string_view text, std::span<std::uint8_t> out);
// The same after removing every space and every byte 0x09 to 0x0D.
std::optional<Bytes> base64_decode_blanks(std::string_view text);

}  // namespace quorv::ssh::knownhosts
