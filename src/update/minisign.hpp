// Minisign-style Ed25519 signatures: the release signing key's public-key file and the
// signature files published with every release artefact, both carried as base64 text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::update {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    // True for the "ED" form, which signs the BLAKE2b-512 hash of the file instead of the file.
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    // The trusted comment, signed together with the signature by `global_signature`.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// `text` is the base64 text of a public-key file: an untrusted comment line, then the key line.
Result<PublicKey> read_public_key(std::string_view text);
// `text` is the base64 text of a signature file: untrusted comment, signature line, trusted
// comment, global signature line.
Result<Signature> read_signature(std::string_view text);

// Checks the signature of `data` and of the trusted comment against `key`.
Status verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The version the signature was made for: the "version:" field of the trusted comment (fields
// are separated by tabs or spaces); none when the comment names no version.
std::optional<std::string> signed_version(const Signature& signature);

}  // namespace quorv::update
