// The key exchange strength notice: a connection whose agreed key exchange is not one of the
// post-quantum hybrids is logged and reported to the front end as "ssh-weak-kex", unless the
// host's WarnWeakCrypto is "no". The notice never changes the connection.
//
// libssh 0.10 has no callback at the end of a key exchange, so the client calls this once per
// connection, after its first exchange; re-keys are not seen. None of the methods libssh 0.10
// offers is post-quantum, so with WarnWeakCrypto unset every connection is reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/hostkeys/events.hpp"

namespace quorv::ssh::hostkeys {

// The key exchange methods that count as post-quantum, compared as exact texts.
inline constexpr std::array<std::string_view, 3> kPostQuantumKex{
    "sntrup761x25519-sha512@openssh.com",
    "sntrup761x25519-sha512",
    "mlkem768x25519-sha256",
};

bool is_post_quantum_kex(std::string_view kex);

struct KexNoticeTarget {
    std::string host;
    std::uint16_t port = 22;
    // The host's WarnWeakCrypto (false only for "no"); none when the connection has no host-key
    // settings, which silences the notice.
    std::optional<bool> warn_weak_crypto;
    EventSender events;  // empty: the warning is only logged
    // The post-quantum methods this build's SSH library cannot offer: when any is missing, the
    // notice names them, since a server upgrade alone would not bring such an exchange.
    std::vector<std::string> client_lacks;
};

// Judges one completed key exchange by its agreed method name. When it is weak and the notice is
// on: logs "{host}:{port} uses the key exchange {kex}, which is not post-quantum" at warn level
// (followed by ": this build's SSH library lacks {names}" when it lacks any) and sends
// "ssh-weak-kex" with {"host", "port", "kex", "missing"}. True when it warned.
bool check_kex_algorithm(const KexNoticeTarget& target, std::string_view kex);

}  // namespace quorv::ssh::hostkeys
