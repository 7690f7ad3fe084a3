// One login identity whose signatures are made outside libssh: a key the user's SSH agent holds,
// a PKCS#11 token key, a security key, a key file libssh cannot sign with. The login offers it to
// libssh through the in-process agent, which lists only this identity and hands every signing
// request to `sign`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh {

// Flags of an SSH agent signing request (which RSA signature the server asked for).
inline constexpr std::uint32_t kAgentSignRsaSha256 = 2;
inline constexpr std::uint32_t kAgentSignRsaSha512 = 4;

class ExternalSigner {
  public:
    ExternalSigner() = default;
    ExternalSigner(const ExternalSigner&) = delete;
    ExternalSigner& operator=(const ExternalSigner&) = delete;
    virtual ~ExternalSigner() = default;

    // The public key (or certificate) offered, in the SSH wire encoding.
    virtual std::vector<std::uint8_t> key_blob() const = 0;
    // The comment the in-process agent lists with the key.
    virtual std::string comment() const = 0;
    // Signs `data` with the flags of the agent request; answers the signature in the SSH
    // encoding (string algorithm, string signature, and for security keys the flags byte and
    // counter), or the sentence that says why not. Runs on the in-process agent's own thread and
    // may block there (a PIN question waits for the user).
    virtual Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> data,
                                                   std::uint32_t flags) = 0;
};

}  // namespace quorv::ssh
