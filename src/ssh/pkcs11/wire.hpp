// The byte formats a token key passes through: DER items of the token's attributes and of X.509
// certificates, SSH public-key blobs built from a key's numbers, and the SSH signature blob built
// from a token's raw signature. Pure functions, no library calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11 {

// One DER item: its tag byte, its content, and the bytes after it.
struct DerItem {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> content;
    std::span<const std::uint8_t> rest;
};
// Definite lengths only, with 1 to 4 length bytes; none when the input is too short.
std::optional<DerItem> der_read_tlv(std::span<const std::uint8_t> input);

// RFC 4251 mpint from an unsigned big-endian magnitude, appended to `out`.
void put_mpint(Bytes& out, std::span<const std::uint8_t> magnitude);
// RFC 4251 string, appended to `out`.
void put_string(Bytes& out, std::span<const std::uint8_t> bytes);
void put_string(Bytes& out, std::string_view text);

// Decodes an SSH public-key blob (none when libssh does not take it), with its canonical blob,
// SSH name and SHA-256 fingerprint.
std::optional<PublicKey> public_key_from_blob(std::span<const std::uint8_t> blob);

// "ssh-rsa" from the modulus and public exponent (unsigned big-endian).
std::optional<KindAndKey> rsa_public_key(std::span<const std::uint8_t> modulus,
                                         std::span<const std::uint8_t> exponent);
// ECDSA on P-256, P-384 or P-521 from the curve OID content and the point.
std::optional<KindAndKey> ec_public_key_from_point(std::span<const std::uint8_t> curve_oid,
                                                   std::span<const std::uint8_t> point);
// Ed25519 from the 32 key bytes.
std::optional<KindAndKey> ed25519_public_key_from_bytes(std::span<const std::uint8_t> key);
// The subject key of a DER X.509 certificate (RSA, ECDSA or Ed25519).
std::optional<KindAndKey> public_key_from_certificate(std::span<const std::uint8_t> der);

// What a token signs for a key: the DigestInfo and hash (RSA), the hash (ECDSA) or the data
// itself (Ed25519); the SSH algorithm name; and the signature size to ask the token for.
struct SignRequest {
    Bytes data;
    std::string algorithm;
    std::size_t capacity = 0;
};
SignRequest token_sign_request(const KeyKind& kind, std::span<const std::uint8_t> data, RsaHash rsa_hash);

// The SSH signature blob (string algorithm, string signature) from the token's raw signature.
// Errors: "bad signature length: {n}", "bad C_Sign length".
Result<Bytes> encode_token_signature(const KeyKind& kind, std::string_view algorithm,
                                     std::span<const std::uint8_t> raw);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace quorv::ssh::pkcs11
