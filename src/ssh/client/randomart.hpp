// The picture OpenSSH draws of a key's fingerprint ("ssh-keygen -lv"): a drunken bishop's walk
// over the SHA-256 digest, framed with the key's type and size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::client {

// `key_type` is the SSH type name ("ssh-ed25519"), `key_blob` the public key as sent on the wire
// (for the size of RSA and DSA keys), `digest` the raw SHA-256 digest. None for a type whose size
// is not known here.
std::optional<std::string> fingerprint_randomart(std::string_view key_type, std::string_view key_blob,
                                                 std::string_view digest);

}  // namespace quorv::ssh::client
