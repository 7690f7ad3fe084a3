// The fingerprint text of a server's host key as the host-key question, the identity store and
// the connection log show it: the unpadded Base64 of the key's SHA-256 digest, without the
// "SHA256:" that ssh-keygen puts before it. Computed by the known_hosts library (over the key's
// canonical blob, as ssh-keygen does).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::hostkeys {

// From the key's wire encoding (the blob a known_hosts line holds in Base64).
std::string host_key_fingerprint(std::span<const std::uint8_t> key_blob);

// From the Base64 text of the key blob; an error when it is not Base64.
Result<std::string> host_key_fingerprint_of_base64(std::string_view key_blob_base64);

// A fingerprint in the standard form ("SHA256:..."), shown without its "SHA256:"; any other text
// is returned unchanged.
std::string fingerprint_text(std::string_view standard_form);

}  // namespace quorv::ssh::hostkeys
