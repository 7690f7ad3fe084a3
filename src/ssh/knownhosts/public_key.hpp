// SSH public keys and OpenSSH certificates as the host-key trust code needs them: the key type
// names, the checks of every supported key kind, the canonical plain blob that comparisons,
// revocation tests and fingerprints use, and the fields of a certificate. No signature is
// checked and no trust is decided here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts {

enum class EcdsaCurve : std::uint8_t { NistP256, NistP384, NistP521 };

// The kind of a key; `curve` counts only for Ecdsa.
struct KeyKind {
    enum class Family : std::uint8_t { Rsa, Ecdsa, Ed25519, SkEcdsa, SkEd25519, MlDsa44Ed25519 };
    Family family = Family::Rsa;
    EcdsaCurve curve = EcdsaCurve::NistP256;

    bool operator==(const KeyKind& other) const {
        return family == other.family && (family != Family::Ecdsa || curve == other.curve);
    }
};

enum class KeyTypeClass : std::uint8_t { Plain, Certificate, Unknown };

struct KeyTypeName {
    KeyTypeClass type_class = KeyTypeClass::Unknown;
    KeyKind kind{};  // meaningless when the class is Unknown
};

struct CertificateInfo {
    std::string key_type;  // canonical plain name of the certified key
    Bytes key_blob;        // the certified key's plain blob
    std::string key_id;    // UTF-8, invalid sequences replaced
    std::vector<std::string> principals;
    std::string ca_key_type;  // canonical plain name of the signing key
    Bytes ca_key_blob;        // canonical plain blob of the signing key
    Bytes key_id_bytes;       // raw key id (revocation lists match on these)
    std::uint64_t serial = 0;
    std::uint64_t valid_after = 0;
    std::uint64_t valid_before = 0;
    std::uint32_t cert_type = 0;  // 1 user, 2 host

    bool operator==(const CertificateInfo&) const = default;
};

inline constexpr std::uint32_t kUserCertificate = 1;
inline constexpr std::uint32_t kHostCertificate = 2;

// An optional value kept on the heap: used like std::optional, but costs one pointer when empty
// (known_hosts files hold tens of thousands of keys, almost none of them certificates).
template <class T>
class HeapOptional {
  public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(T value) : p_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const HeapOptional& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(T value) {
        p_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    HeapOptional& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return *p_; }
    T& value() { return *p_; }
    const T& operator*() const { return *p_; }
    T& operator*() { return *p_; }
    const T* operator->() const { return p_.get(); }
    T* operator->() { return p_.get(); }
    void reset() { p_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }

    bool operator==(const HeapOptional& other) const {
        return has_value() == other.has_value() && (!has_value() || *p_ == *other.p_);
    }

  private:
    std::unique_ptr<T> p_;
};

struct ParsedPublicKey {
    Bytes blob;        // a plain key: its plain blob; a certificate: the whole certificate as given
    Bytes plain_blob;  // canonical plain blob of the (certified) key
    HeapOptional<CertificateInfo> certificate;
    std::uint32_t bits = 0;
    bool is_certificate = false;
    KeyKind kind{};
};

// Why a blob was refused: a short lower-case phrase, or an RSA modulus under 1024 bits (told
// apart because a revoked-keys text list skips such keys).
struct KeyParseError {
    enum class Code : std::uint8_t { Invalid, RsaTooShort };
    Code code = Code::Invalid;
    std::string message;  // for RsaTooShort: "RSA key is shorter than 1024 bits"

    bool rsa_too_short() const { return code == Code::RsaTooShort; }
};

inline constexpr std::uint32_t kMinRsaBits = 1024;

// Exactly one of a parsed key or the reason it was refused.
class KeyParseResult {
  public:
    KeyParseResult(ParsedPublicKey key) : v_(std::move(key)) {}
    KeyParseResult(KeyParseError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const ParsedPublicKey& value() const& { return std::get<0>(v_); }
    ParsedPublicKey&& value() && { return std::get<0>(std::move(v_)); }
    const ParsedPublicKey* operator->() const { return &value(); }
    const ParsedPublicKey& operator*() const& { return value(); }
    const KeyParseError& error() const { return std::get<1>(v_); }

  private:
    std::variant<ParsedPublicKey, KeyParseError> v_;
};

KeyTypeName parse_key_type_name(std::string_view name);
// The canonical plain or certificate name of a kind ("rsa-sha2-512" keys are "ssh-rsa").
std::string_view key_type_name(bool is_certificate, KeyKind kind);

KeyParseResult parse_public_key(ByteView blob, bool allow_certificate);

// True when a type name (as written in a known_hosts line or offered by a server) names the
// parsed key: the class matches `is_certificate` and the kinds are equal (curve included).
bool type_name_agrees(std::string_view type_name, const ParsedPublicKey& key);

// Plain keys with equal plain blobs, or certificates with equal blobs and plain blobs.
bool same_key(const ParsedPublicKey& a, const ParsedPublicKey& b);

// The message text of the certificate parser's structural failures.
std::string bad_certificate_error();
CertificateInfo clone_certificate_info(const CertificateInfo& info);

}  // namespace quorv::ssh::knownhosts
