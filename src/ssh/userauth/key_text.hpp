// Private key texts as the login reads them: decoding with an optional passphrase, and the public
// halves and certificates that key files carry beside them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

// Decodes a private key text. The passphrase takes part only when it is not empty; when decoding
// with it fails, the text is decoded once more without it and the first error is kept.
Result<Key> decode_private_key_text(std::string_view text, const std::optional<std::string>& passphrase);

// The whole key file as text, within the key-file bound; the error is the reason alone ("No such
// file or directory", or the bound's sentence).
Result<std::string> read_text_file(const std::string& path);

// An OpenSSH public key line ("ssh-ed25519 AAAA... comment"); none when it is not one.
Key parse_public_key_line(std::string_view line);
// An OpenSSH certificate line; none when it is not one.
Key parse_certificate_line(std::string_view line);

// The public key of a key file: of the private key when it decodes without a passphrase, else of
// the "<path>.pub" file beside it; none when neither gives one.
Key public_key_of_file(const std::string& path);
// The certificate in the file at `path`; none when it cannot be read or is not one.
Key certificate_of_file(const std::string& path);
// The plain key a certificate certifies.
Key certified_key(ssh_key certificate);
bool is_certificate(ssh_key key);
bool same_public_key(ssh_key a, ssh_key b);

}  // namespace quorv::ssh::userauth
