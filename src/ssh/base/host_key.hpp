// A server's host key as the connection saw it after key exchange, in the forms the host-key
// check needs: the type name, the SHA-256 fingerprint, the key itself and its picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorv::ssh {

struct HostKey {
    std::string host;  // as connected (for the question and the store)
    std::uint16_t port = 22;
    std::string key_type;           // the key's SSH type name, such as "ssh-ed25519"
    std::string fingerprint;        // "SHA256:" and the unpadded base64 of the SHA-256 digest
    std::string public_key_base64;  // the key blob as known_hosts writes it
    std::optional<std::string> randomart;
};

}  // namespace quorv::ssh
