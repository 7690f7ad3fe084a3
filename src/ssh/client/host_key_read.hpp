// The server's host key as the host-key check reads it.
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "core/result.hpp"
#include "ssh/base/host_key.hpp"

namespace quorv::ssh::client {

// Unpadded standard base64 (the fingerprint form without "SHA256:").
std::string base64_unpadded(const unsigned char* data, std::size_t size);

// Type name, SHA-256 fingerprint and key blob of `key`.
Result<HostKey> describe_public_key(ssh_key key);

// The server's host key of a session after key exchange. On the strand only.
Result<HostKey> read_server_host_key(ssh_session session);

}  // namespace quorv::ssh::client
