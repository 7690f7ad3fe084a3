// PuTTY private-key files (versions 2 and 3, plain or encrypted with aes256-cbc): checked by
// their MAC, decrypted, and handed to the SSH library as the same key in the OpenSSH format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::keys {

class PrivateKey;

// The public key a PuTTY key file keeps in the clear (wire encoding) and its comment; nothing
// when `text` (normalised) is not a readable PuTTY key file.
struct PpkPublic {
    std::string blob;
    std::string comment;
};
std::optional<PpkPublic> read_ppk_public(std::string_view text);

// `text` is a normalised PuTTY key file; `passphrase` null for none.
Result<PrivateKey> decode_ppk(std::string_view text, const char* passphrase);

}  // namespace quorv::ssh::keys
