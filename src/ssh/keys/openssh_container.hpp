// The OpenSSH private-key container ("openssh-key-v1"): its cipher, the public key it keeps in
// the clear and, when the private part is not encrypted, the comment; and the writing of an
// unencrypted container around one key (how keys of other formats reach the SSH library).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::keys {

struct OpenSshContainer {
    std::string cipher;                  // "none" when the private part is not encrypted
    std::string public_blob;             // the first key's public key, wire encoding
    std::optional<std::string> comment;  // only from an unencrypted private part
};

// Reads the container of a (normalised) key text: the base64 body between the BEGIN and END
// lines of an OpenSSH private key. Nothing when the text holds none or it does not read.
std::optional<OpenSshContainer> read_openssh_container(std::string_view text);

// An unencrypted OpenSSH private-key text for one key: its public blob, the fields of its private
// part as the format writes them (key type first) and its comment.
std::string write_openssh_private_key(std::string_view public_blob, std::string_view private_fields,
                                      std::string_view comment);

}  // namespace quorv::ssh::keys
