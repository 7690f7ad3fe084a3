// Key fingerprints and randomart in the forms the OpenSSH client prints: "SHA256:" with
// unpadded Base64, "MD5:" with colon-separated lower-case hex, and the 17 x 9 drunken-bishop
// picture of "ssh-keygen -lv".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts {

// The FingerprintHash value: MD5 for "md5" in any letter case, SHA-256 for everything else.
bool fingerprint_uses_sha256(std::string_view hash_name);

// The 32-byte SHA-256 or the 16-byte MD5 digest.
Bytes fingerprint_digest(bool use_sha256, ByteView data);

// The digest input is the canonical plain blob when the blob parses (a certificate has the
// fingerprint of its certified key), else the blob as given.
std::string key_fingerprint(ByteView blob, std::string_view hash_name);

// The picture, lines ending in LF except the last. With `bits_given` false the size is the
// parsed key's (0 for a blob that does not parse).
std::string fingerprint_randomart(std::string_view type_name, bool bits_given, std::uint32_t bits,
                                  ByteView blob, std::string_view hash_name);

// "+", the label centred in 17 "-" characters, "+".
std::string randomart_frame_line(std::string_view label);

}  // namespace quorv::ssh::knownhosts
