/*
 * Parses SSH public key and certificate blobs into a ParsedPublicKey and maps between key type
 * names and key kinds. parse_public_key reads the type name, lets read_key_fields consume the key
 * while rebuilding it in canonical form, and for a certificate passes the same reader on to
 * read_certificate for the remaining fields. The steps share that one reader, so their order must
 * follow the wire layout. The rebuilt plain blob is what comparisons use, so different encodings
 * of one key compare equal. Failures come back as a KeyParseError, with a code of its own for RSA
 * keys that are too short.
 */
#include "ssh/knownhosts/public_key.hpp"

#include <algorithm>
#include <array>

namespace quorv::ssh::knownhosts {
namespace {

using Family = KeyKind::Family;

struct NameEntry {
    std::string_view name;
    KeyTypeClass type_class;
    KeyKind kind;
};

constexpr KeyKind kRsa{Family::Rsa};
constexpr KeyKind kP256{Family::Ecdsa, EcdsaCurve::NistP256};
constexpr KeyKind kP384{Family::Ecdsa, EcdsaCurve::NistP384};
constexpr KeyKind kP521{Family::Ecdsa, EcdsaCurve::NistP521};
constexpr KeyKind kEd25519{Family::Ed25519};
constexpr KeyKind kSkEcdsa{Family::SkEcdsa};
constexpr KeyKind kSkEd25519{Family::SkEd25519};
constexpr KeyKind kMlDsa{Family::MlDsa44Ed25519};

constexpr auto P = KeyTypeClass::Plain;
constexpr auto C = KeyTypeClass::Certificate;

// Several names can share one kind, since signature algorithm names such as rsa-sha2-256 stand for
// the same key as ssh-rsa. parse_key_type_name checks the length before searching, so a new entry
// outside 7 to 52 characters would not be found unless those bounds move as well.
constexpr std::array<NameEntry, 22> kNames{{
    {"ssh-rsa", P, kRsa},
    {"rsa-sha2-256", P, kRsa},
    {"rsa-sha2-512", P, kRsa},
    {"ecdsa-sha2-nistp256", P, kP256},
    {"ecdsa-sha2-nistp384", P, kP384},
    {"ecdsa-sha2-nistp521", P, kP521},
    {"ssh-ed25519", P, kEd25519},
    {"sk-ecdsa-sha2-nistp256@openssh.com", P, kSkEcdsa},
    {"webauthn-sk-ecdsa-sha2-nistp256@openssh.com", P, kSkEcdsa},
    {"sk-ssh-ed25519@openssh.com", P, kSkEd25519},
    {"ssh-mldsa44-ed25519", P, kMlDsa},
    {"ssh-rsa-cert-v01@openssh.com", C, kRsa},
    {"rsa-sha2-256-cert-v01@openssh.com", C, kRsa},
    {"rsa-sha2-512-cert-v01@openssh.com", C, kRsa},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", C, kP256},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", C, kP384},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", C, kP521},
    {"ssh-ed25519-cert-v01@openssh.com", C, kEd25519},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", C, kSkEcdsa},
    {"webauthn-sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", C, kSkEcdsa},
    {"sk-ssh-ed25519-cert-v01@openssh.com", C, kSkEd25519},
    {"ssh-mldsa44-ed25519-cert", C, kMlDsa},
}};

KeyParseError invalid(std::string message) {
    return KeyParseError{KeyParseError::Code::Invalid, std::move(message)};
}

// An mpint under the key rules: at most 2049 bytes (2049 only with a leading 0), not negative.
// The magnitude without leading zero bytes.
std::optional<ByteView> read_unsigned_mpint(WireReader& in) {
    auto s = in.string();
    if (!s) return std::nullopt;
    ByteView v = *s;
    // After the leading zeros are stripped at most 2048 bytes remain, which is 16384 bits. An
    // empty string passes as the number zero. The result is a view into the input, so it must not
    // outlive the blob.
    if (v.size() >= 2050) return std::nullopt;
    if (!v.empty() && (v.front() & 0x80) != 0) return std::nullopt;
    if (v.size() == 2049 && v.front() != 0) return std::nullopt;
    while (!v.empty() && v.front() == 0) v = v.subspan(1);
    return v;
}

// Expects leading zero bytes to be stripped already, as only the first byte is searched for its
// top bit. For 01 00 01 that is 3 * 8 = 24, less the 7 clear bits on top, giving 17.
std::uint32_t bit_length(ByteView magnitude) {
    if (magnitude.empty()) return 0;
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude.size()) * 8;
    for (std::uint8_t mask = 0x80; mask != 0 && (magnitude.front() & mask) == 0; mask >>= 1) --bits;
    return bits;
}

std::string_view curve_id(EcdsaCurve curve) {
    switch (curve) {
        case EcdsaCurve::NistP256:
            return "nistp256";
        case EcdsaCurve::NistP384:
            return "nistp384";
        case EcdsaCurve::NistP521:
            return "nistp521";
    }
    return "nistp256";
}

// Bytes per coordinate, rounded up to whole bytes: 521 bits need 66. The return after the switch
// is reached only with a value outside the enum.
std::size_t coordinate_length(EcdsaCurve curve) {
    switch (curve) {
        case EcdsaCurve::NistP256:
            return 32;
        case EcdsaCurve::NistP384:
            return 48;
        case EcdsaCurve::NistP521:
            return 66;
    }
    return 32;
}

std::uint32_t curve_bits(EcdsaCurve curve) {
    switch (curve) {
        case EcdsaCurve::NistP256:
            return 256;
        case EcdsaCurve::NistP384:
            return 384;
        case EcdsaCurve::NistP521:
            return 521;
    }
    return 256;
}

// Reads the key fields of `kind` and appends their canonical form to `plain`; the size in bits.
std::variant<std::uint32_t, KeyParseError> read_key_fields(WireReader& in, KeyKind kind, Bytes& plain) {
    switch (kind.family) {
        case Family::Rsa: {
            auto e = read_unsigned_mpint(in);
            if (!e) return invalid("bad RSA exponent");
            auto n = read_unsigned_mpint(in);
            if (!n) return invalid("bad RSA modulus");
            // Written from the stripped magnitudes, so an input with extra leading zeros gives the
            // same plain blob as the shortest form. The exponent goes before the modulus, as in
            // the input.
            put_ssh_mpint(plain, *e);
            put_ssh_mpint(plain, *n);
            const std::uint32_t bits = bit_length(*n);
            // The separate code lets callers tell a well-formed but short key from a broken one;
            // the revoked-keys text check skips such entries instead of failing.
            if (bits < kMinRsaBits)
                return KeyParseError{KeyParseError::Code::RsaTooShort, "RSA key is shorter than 1024 bits"};
            return bits;
        }
        case Family::Ecdsa:
        case Family::SkEcdsa: {
            // The kind of a security key carries no curve of its own in the name table, so P-256
            // is set here.
            const EcdsaCurve curve = kind.family == Family::SkEcdsa ? EcdsaCurve::NistP256 : kind.curve;
            auto id = in.cstring();
            if (!id) return invalid("bad ECDSA curve name");
            if (as_text(*id) != curve_id(curve)) return invalid("ECDSA curve does not match key type");
            auto point = in.string();
            const std::size_t l = coordinate_length(curve);
            if (!point || point->empty()) return invalid("bad ECDSA point");
            const std::uint8_t form = point->front();
            // The first byte gives the form and with it the exact length: for P-256, 33 bytes
            // compressed (02 or 03) and 65 uncompressed (04). The emptiness check above must come
            // first, because front() needs a byte. The point is kept in the form it came in, so
            // the two forms of one point give different plain blobs.
            const bool compressed = (form == 0x02 || form == 0x03) && point->size() == 1 + l;
            const bool uncompressed = form == 0x04 && point->size() == 1 + 2 * l;
            if (!compressed && !uncompressed) return invalid("bad ECDSA point");
            put_ssh_string(plain, curve_id(curve));
            put_ssh_string(plain, *point);
            // The application string belongs to the key's identity: the same point under another
            // application gives another plain blob and so another key.
            if (kind.family == Family::SkEcdsa) {
                auto application = in.cstring();
                if (!application) return invalid("bad security key application");
                put_ssh_string(plain, *application);
            }
            return curve_bits(curve);
        }
        case Family::Ed25519:
        case Family::SkEd25519: {
            auto key = in.string();
            if (!key) return invalid("bad Ed25519 key");
            if (key->size() != 32) return invalid("bad Ed25519 key length");
            put_ssh_string(plain, *key);
            if (kind.family == Family::SkEd25519) {
                auto application = in.cstring();
                if (!application) return invalid("bad security key application");
                put_ssh_string(plain, *application);
            }
            return 256u;
        }
        case Family::MlDsa44Ed25519: {
            auto key = in.string();
            if (!key) return invalid("bad ML-DSA key");
            if (key->size() != 1344) return invalid("bad ML-DSA key length");
            put_ssh_string(plain, *key);
            return 512u;
        }
    }
    return invalid("bad key type");
}

// A field that is empty or a sequence of (name, data) string pairs ending exactly at its end.
bool well_formed_options(ByteView field) {
    WireReader in(field);
    while (!in.empty()) {
        if (!in.string() || !in.string()) return false;
    }
    return true;
}

// Continues with `in` just behind the key fields, where the serial number starts. `plain` is the
// finished plain blob of the certified key and is copied into the result. The checks run in a
// fixed order, which decides the message when several things are wrong.
std::variant<CertificateInfo, KeyParseError> read_certificate(WireReader& in, const Bytes& plain,
                                                              KeyKind kind) {
    const auto bad = [] { return invalid(bad_certificate_error()); };
    CertificateInfo info;
    auto serial = in.u64();
    auto type = in.u32();
    if (!serial || !type) return bad();
    auto key_id = in.cstring();
    if (!key_id) return bad();
    auto principals = in.string();
    if (!principals) return bad();
    auto valid_after = in.u64();
    auto valid_before = in.u64();
    if (!valid_after || !valid_before) return bad();
    auto critical = in.string();
    if (!critical) return bad();
    auto extensions = in.string();
    auto reserved = in.string();
    auto signature_key = in.string();
    auto signature = in.string();
    if (!extensions || !reserved || !signature_key || !signature) return bad();
    // The signature is read only as far as its leading string, and its bytes are not part of the
    // returned info.
    WireReader sig(*signature);
    if (!sig.cstring()) return bad();
    // Passing false refuses a certificate as the CA key, which also keeps this mutual recursion
    // with parse_public_key to one level.
    auto ca = parse_public_key(*signature_key, false);
    if (!ca) return invalid("bad certificate CA key");
    if (*type != kUserCertificate && *type != kHostCertificate) return invalid("unknown certificate type");
    WireReader names(*principals);
    while (!names.empty()) {
        // Tested before each read, so 256 principals are accepted and a 257th fails. An empty
        // principals field gives an empty list.
        if (info.principals.size() >= 256) return bad();
        auto name = names.cstring();
        if (!name) return bad();
        info.principals.push_back(utf8_lossy(*name));
    }
    if (!well_formed_options(*critical) || !well_formed_options(*extensions)) return bad();
    if (!in.empty()) return invalid("trailing data after key");

    // The plain name is used although this is a certificate, because it has to describe key_blob,
    // which holds the plain key.
    info.key_type = std::string(key_type_name(false, kind));
    info.key_blob = plain;
    info.key_id = utf8_lossy(*key_id);
    info.ca_key_type = std::string(key_type_name(false, ca->kind));
    info.ca_key_blob = ca->blob;
    // The raw bytes are kept beside the text form because the conversion to text can lose
    // differences; revocation by key id compares these bytes.
    info.key_id_bytes.assign(key_id->begin(), key_id->end());
    info.serial = *serial;
    info.valid_after = *valid_after;
    info.valid_before = *valid_before;
    info.cert_type = *type;
    return info;
}

}  // namespace

KeyTypeName parse_key_type_name(std::string_view name) {
    // The shortest name in the table has 7 characters and the longest 52. The empty result has the
    // class Unknown, which callers test for.
    if (name.size() < 7 || name.size() > 52) return {};
    for (const auto& entry : kNames)
        if (entry.name == name) return {entry.type_class, entry.kind};
    return {};
}

// The way back from kind to name yields one canonical name per kind and class: rsa-sha2-512 parses
// to the RSA kind, which gives ssh-rsa here. Plain blobs therefore start with the same name
// whichever alias the input used.
std::string_view key_type_name(bool is_certificate, KeyKind kind) {
    switch (kind.family) {
        case Family::Rsa:
            return is_certificate ? "ssh-rsa-cert-v01@openssh.com" : "ssh-rsa";
        case Family::Ecdsa:
            switch (kind.curve) {
                case EcdsaCurve::NistP256:
                    return is_certificate ? "ecdsa-sha2-nistp256-cert-v01@openssh.com"
                                          : "ecdsa-sha2-nistp256";
                case EcdsaCurve::NistP384:
                    return is_certificate ? "ecdsa-sha2-nistp384-cert-v01@openssh.com"
                                          : "ecdsa-sha2-nistp384";
                case EcdsaCurve::NistP521:
                    return is_certificate ? "ecdsa-sha2-nistp521-cert-v01@openssh.com"
                                          : "ecdsa-sha2-nistp521";
            }
            break;
        case Family::Ed25519:
            return is_certificate ? "ssh-ed25519-cert-v01@openssh.com" : "ssh-ed25519";
        case Family::SkEcdsa:
            return is_certificate ? "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"
                                  : "sk-ecdsa-sha2-nistp256@openssh.com";
        case Family::SkEd25519:
            return is_certificate ? "sk-ssh-ed25519-cert-v01@openssh.com" : "sk-ssh-ed25519@openssh.com";
        case Family::MlDsa44Ed25519:
            return is_certificate ? "ssh-mldsa44-ed25519-cert" : "ssh-mldsa44-ed25519";
    }
    return {};
}

KeyParseResult parse_public_key(ByteView blob, bool allow_certificate) {
    WireReader in(blob);
    auto name = in.cstring();
    if (!name) return invalid("bad key type");
    const KeyTypeName type = parse_key_type_name(as_text(*name));
    if (type.type_class == KeyTypeClass::Unknown) return invalid("unknown key type " + utf8_lossy(*name));
    const bool certificate = type.type_class == KeyTypeClass::Certificate;
    if (certificate) {
        if (!allow_certificate) return invalid("certificate where a plain key is required");
        // The nonce stands between the type name and the key fields, so it must be consumed before
        // read_key_fields runs. It survives only inside the full blob.
        if (!in.string()) return invalid("bad certificate nonce");
    }
    ParsedPublicKey key;
    key.plain_blob.reserve(blob.size());
    key.kind = type.kind;
    key.is_certificate = certificate;
    put_ssh_string(key.plain_blob, key_type_name(false, type.kind));
    auto bits = read_key_fields(in, type.kind, key.plain_blob);
    if (auto* error = std::get_if<KeyParseError>(&bits)) return std::move(*error);
    key.bits = std::get<std::uint32_t>(bits);
    if (!certificate) {
        // For a plain key nothing may follow the key fields. Its `blob` is the canonical form, not
        // the input bytes, so it can differ from what was passed in.
        if (!in.empty()) return invalid("trailing data after key");
        key.blob = key.plain_blob;
        return key;
    }
    auto info = read_certificate(in, key.plain_blob, type.kind);
    if (auto* error = std::get_if<KeyParseError>(&info)) return std::move(*error);
    key.certificate = std::move(std::get<CertificateInfo>(info));
    // A certificate keeps its input bytes exactly, as rebuilding them could change what was
    // signed. Only its plain_blob is canonical.
    key.blob.assign(blob.begin(), blob.end());
    return key;
}

bool type_name_agrees(std::string_view type_name, const ParsedPublicKey& key) {
    const KeyTypeName type = parse_key_type_name(type_name);
    if (type.type_class == KeyTypeClass::Unknown) return false;
    return (type.type_class == KeyTypeClass::Certificate) == key.is_certificate && type.kind == key.kind;
}

// Two certificates for one key are different unless their full bytes match, and a certificate
// never equals the plain key it holds.
bool same_key(const ParsedPublicKey& a, const ParsedPublicKey& b) {
    if (a.is_certificate != b.is_certificate) return false;
    if (a.is_certificate) return a.blob == b.blob && a.plain_blob == b.plain_blob;
    return a.plain_blob == b.plain_blob;
}

std::string bad_certificate_error() {
    return "bad certificate";
}

CertificateInfo clone_certificate_info(const CertificateInfo& info) {
    return info;
}

}  // namespace quorv::ssh::knownhosts
