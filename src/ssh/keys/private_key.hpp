// Private keys as text: decoding a key text (a key file's content, a key from the vault, a pasted
// key) into a key the SSH library signs with, and the facts a key shows (its algorithm, its public
// key line, its fingerprint). Every place that turns key text into a key goes through
// decode_private_key_text, so all of them forgive the same stray formatting (a byte-order mark,
// Windows line ends, indented or blank lines) and treat a passphrase the key does not need alike.
//
// Formats read: the OpenSSH private-key format (plain or passphrase-protected), PKCS#8 (plain and
// encrypted), PKCS#1 RSA and SEC1 EC keys in PEM form (also with the legacy Proc-Type/DEK-Info
// encryption), and PuTTY key files (versions 2 and 3, plain or encrypted).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/keys/key_sniff.hpp"

// The SSH library's key (libssh's ssh_key is `ssh_key_struct*`).
struct ssh_key_struct;

namespace quorv::ssh::keys {

struct SshKeyFree {
    void operator()(ssh_key_struct* key) const noexcept;
};
// One key of the SSH library, freed (and its private half wiped by the library) when it goes.
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// The SSH algorithm name of a key, as the SSH library names it: "ssh-ed25519", "ssh-rsa",
// "ecdsa-sha2-nistp256", "sk-ssh-ed25519@openssh.com", ... ("unknown" for a key it cannot name).
std::string key_algorithm(const ssh_key_struct* key);
// The SHA-256 fingerprint, "SHA256:" and unpadded base64; nothing when it cannot be computed.
std::optional<std::string> key_fingerprint(const ssh_key_struct* key);
// The OpenSSH one-line form of the key's public half: algorithm, base64 blob and, when given and
// not empty, the comment. Nothing when the library cannot write it.
std::optional<std::string> public_key_line(const ssh_key_struct* key, std::string_view comment = {});
// The public half in the SSH wire encoding (the key blob a server and an agent see).
std::optional<std::vector<std::uint8_t>> public_key_blob(const ssh_key_struct* key);

// A decoded private key.
class PrivateKey {
  public:
    explicit PrivateKey(SshKeyPtr key, std::string comment = {}) noexcept
        : key_(std::move(key)), comment_(std::move(comment)) {}

    ssh_key_struct* get() const noexcept { return key_.get(); }
    // Hands the key over to the caller, who frees it (ssh_key_free).
    ssh_key_struct* release() noexcept { return key_.release(); }
    // The comment stored in the key text, when the format keeps one (OpenSSH, PuTTY).
    const std::string& comment() const noexcept { return comment_; }

    std::string algorithm() const { return key_algorithm(key_.get()); }
    std::optional<std::string> fingerprint() const { return key_fingerprint(key_.get()); }
    std::optional<std::string> public_key() const { return public_key_line(key_.get(), comment_); }

  private:
    SshKeyPtr key_;
    std::string comment_;
};

// A key text made even: a leading UTF-8 byte-order mark dropped, lines split at line feeds (a
// carriage return before one dropped), blank lines at both ends dropped, leading white space of
// every line removed, joined with line feeds and ending with one.
std::string normalize_key_text(std::string_view text);

// Decodes `text` (normalised first). A passphrase that is absent or empty counts as none: one
// attempt without it. With a passphrase the key is decoded with it; when that fails, once more
// without it (a key that needs none ignores the passphrase), and when that fails too the error of
// the first attempt is the answer. The error is the decoder's own short text.
Result<PrivateKey> decode_private_key_text(std::string_view text,
                                           std::optional<std::string_view> passphrase = std::nullopt);

// Reads a key file (at most 1 MiB; the path is used as given, "~" already expanded) and decodes
// its text as decode_private_key_text does. A file that cannot be read fails with the system's
// text ("No such file or directory", ...).
Result<PrivateKey> decode_private_key_file(const std::filesystem::path& path,
                                           std::optional<std::string_view> passphrase = std::nullopt);

// Whether a key text that failed to decode is passphrase-protected (yes, no, or unknown when it
// cannot be told), to word the failure: an OpenSSH key by its cipher, a PuTTY key by its
// "Encryption:" line, a PEM key by the word "ENCRYPTED".
Encrypted is_key_encrypted(std::string_view text);

}  // namespace quorv::ssh::keys
