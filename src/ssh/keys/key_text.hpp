// The checks and facts of a private key text that the key store needs: what a pasted or stored
// key is (its algorithm, fingerprint, public key, whether it is encrypted), whether a passphrase
// opens it, and whether two public-key lines are the same key. The sentences are the user's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::keys {

inline constexpr std::string_view kKeyEmpty = "The private key is empty.";
inline constexpr std::string_view kKeyIsPublic =
    "That is an OpenSSH public key. Import the private key \u2014 the file without the .pub extension.";
inline constexpr std::string_view kNotAPrivateKey = "That does not look like a private key file.";
inline constexpr std::string_view kWrongPassphrase = "That passphrase does not open this key.";
inline constexpr std::string_view kNeedsPassphrase =
    "This key is passphrase-protected. Enter its passphrase to import it.";

struct PrivateKeyFacts {
    std::optional<std::string> algo;         // the SSH algorithm name, e.g. "ssh-ed25519"
    std::optional<std::string> fingerprint;  // "SHA256:..."
    std::optional<std::string> public_key;   // OpenSSH one-line form
    bool encrypted = false;
};

// What a key text is. An OpenSSH key shows its public half even when encrypted; another format
// shows it only when it decodes without a passphrase; a key that needs one shows nothing but that.
Result<PrivateKeyFacts> inspect_private_key_text(std::string_view text);

// Nothing when the key text opens with `passphrase` (absent or empty: none); otherwise
// kWrongPassphrase when one was given, kNeedsPassphrase when not.
Result<void> check_key_passphrase(std::string_view text, std::optional<std::string_view> passphrase);

// Whether two OpenSSH public-key lines hold the same key (comments ignored); false when either
// is not a public-key line.
bool public_keys_match(std::string_view a, std::string_view b);

}  // namespace quorv::ssh::keys
