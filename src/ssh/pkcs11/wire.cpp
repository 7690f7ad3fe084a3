#include "ssh/pkcs11/wire.hpp"

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "logging/log.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::pkcs11 {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

bool equals(ByteSpan bytes, std::initializer_list<std::uint8_t> expected) {
    return std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
}

ByteSpan strip_leading_zeros(ByteSpan bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == 0) ++i;
    return bytes.subspan(i);
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct SshKeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyFree>;

struct SshStringFree {
    void operator()(char* text) const { ssh_string_free_char(text); }
};

std::string base64(ByteSpan bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<Bytes> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the bytes of the "=" padding too.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --length;
    out.resize(length);
    return out;
}

std::string sha256_fingerprint(ByteSpan blob) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(blob.data(), blob.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<unsigned char, 64> text{};
    const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
    std::string out(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return "SHA256:" + out;
}

Bytes digest(const EVP_MD* md, ByteSpan data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

constexpr std::array<std::uint8_t, 15> kSha1Prefix{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr std::array<std::uint8_t, 19> kSha256Prefix{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                     0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                     0x01, 0x05, 0x00, 0x04, 0x20};
constexpr std::array<std::uint8_t, 19> kSha512Prefix{0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                     0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                     0x03, 0x05, 0x00, 0x04, 0x40};

}  // namespace

std::optional<DerItem> der_read_tlv(ByteSpan input) {
    if (input.size() < 2) return std::nullopt;
    const std::uint8_t tag = input[0];
    std::size_t offset = 2;
    std::size_t length = input[1];
    if (length >= 0x80) {
        const std::size_t count = length & 0x7f;
        if (count < 1 || count > 4 || input.size() < 2 + count) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | input[2 + i];
        offset += count;
    }
    if (length > input.size() - offset) return std::nullopt;
    return DerItem{tag, input.subspan(offset, length), input.subspan(offset + length)};
}

void put_mpint(Bytes& out, ByteSpan magnitude) {
    const ByteSpan value = strip_leading_zeros(magnitude);
    if (value.empty()) {
        put_u32(out, 0);
        return;
    }
    const bool pad = (value[0] & 0x80) != 0;
    put_u32(out, static_cast<std::uint32_t>(value.size() + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
}

void put_string(Bytes& out, ByteSpan bytes) {
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_string(Bytes& out, std::string_view text) {
    put_string(out, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<PublicKey> public_key_from_blob(ByteSpan blob) {
    // The blob starts with string(algorithm name).
    if (blob.size() < 4) return std::nullopt;
    const std::size_t name_length =
        (std::size_t{blob[0]} << 24) | (std::size_t{blob[1]} << 16) | (std::size_t{blob[2]} << 8) | blob[3];
    if (name_length > blob.size() - 4) return std::nullopt;
    const std::string name(reinterpret_cast<const char*>(blob.data() + 4), name_length);
    const enum ssh_keytypes_e type = ssh_key_type_from_name(name.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return std::nullopt;

    const std::string text = base64(blob);
    ssh_key raw = nullptr;
    if (ssh_pki_import_pubkey_base64(text.c_str(), type, &raw) != SSH_OK || raw == nullptr)
        return std::nullopt;
    const SshKeyPtr key(raw);
    char* exported_raw = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &exported_raw) != SSH_OK || exported_raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, SshStringFree> exported(exported_raw);
    auto canonical = unbase64(exported.get());
    if (!canonical) return std::nullopt;
    PublicKey out;
    out.blob = std::move(*canonical);
    out.algorithm = name;
    out.fingerprint = sha256_fingerprint(out.blob);
    return out;
}

std::optional<KindAndKey> rsa_public_key(ByteSpan modulus, ByteSpan exponent) {
    Bytes blob;
    put_string(blob, "ssh-rsa");
    put_mpint(blob, exponent);
    put_mpint(blob, modulus);
    auto key = public_key_from_blob(blob);
    if (!key) return std::nullopt;
    return KindAndKey{RsaKind{static_cast<unsigned>(strip_leading_zeros(modulus).size())}, std::move(*key)};
}

std::optional<KindAndKey> ec_public_key_from_point(ByteSpan curve_oid, ByteSpan point) {
    std::uint16_t bits = 0;
    std::string_view algorithm;
    std::string_view curve;
    if (equals(curve_oid, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07})) {
        bits = 256, algorithm = "ecdsa-sha2-nistp256", curve = "nistp256";
    } else if (equals(curve_oid, {0x2B, 0x81, 0x04, 0x00, 0x22})) {
        bits = 384, algorithm = "ecdsa-sha2-nistp384", curve = "nistp384";
    } else if (equals(curve_oid, {0x2B, 0x81, 0x04, 0x00, 0x23})) {
        bits = 521, algorithm = "ecdsa-sha2-nistp521", curve = "nistp521";
    } else {
        QLOG_INFO(kLogTarget, "PKCS#11: unsupported curve");
        return std::nullopt;
    }
    Bytes blob;
    put_string(blob, algorithm);
    put_string(blob, curve);
    put_string(blob, point);
    auto key = public_key_from_blob(blob);
    if (!key) return std::nullopt;
    return KindAndKey{EcdsaKind{bits, std::string(algorithm)}, std::move(*key)};
}

std::optional<KindAndKey> ed25519_public_key_from_bytes(ByteSpan key_bytes) {
    if (key_bytes.size() != 32) return std::nullopt;
    Bytes blob;
    put_string(blob, "ssh-ed25519");
    put_string(blob, key_bytes);
    auto key = public_key_from_blob(blob);
    if (!key) return std::nullopt;
    return KindAndKey{Ed25519Kind{}, std::move(*key)};
}

std::optional<KindAndKey> public_key_from_certificate(ByteSpan der) {
    const auto certificate = der_read_tlv(der);
    if (!certificate || certificate->tag != 0x30) return std::nullopt;
    const auto tbs = der_read_tlv(certificate->content);
    if (!tbs || tbs->tag != 0x30) return std::nullopt;
    auto item = der_read_tlv(tbs->content);
    if (!item) return std::nullopt;
    if (item->tag == 0xA0) item = der_read_tlv(item->rest);  // the explicit version
    // serial number, signature algorithm, issuer, validity, subject
    for (int skipped = 0; skipped < 5; ++skipped) {
        if (!item) return std::nullopt;
        item = der_read_tlv(item->rest);
    }
    if (!item || item->tag != 0x30) return std::nullopt;
    const auto algorithm = der_read_tlv(item->content);
    if (!algorithm || algorithm->tag != 0x30) return std::nullopt;
    const auto bit_string = der_read_tlv(algorithm->rest);
    if (!bit_string || bit_string->tag != 3 || bit_string->content.empty()) return std::nullopt;
    const ByteSpan key_bytes = bit_string->content.subspan(1);  // after the unused-bits count
    const auto oid = der_read_tlv(algorithm->content);
    if (!oid || oid->tag != 6) return std::nullopt;

    if (equals(oid->content, {0x2B, 0x65, 0x70})) return ed25519_public_key_from_bytes(key_bytes);
    if (equals(oid->content, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01})) {
        const auto curve = der_read_tlv(oid->rest);
        if (!curve || curve->tag != 6) return std::nullopt;
        return ec_public_key_from_point(curve->content, key_bytes);
    }
    if (equals(oid->content, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01})) {
        const auto sequence = der_read_tlv(key_bytes);
        if (!sequence || sequence->tag != 0x30) return std::nullopt;
        const auto modulus = der_read_tlv(sequence->content);
        if (!modulus || modulus->tag != 2) return std::nullopt;
        const auto exponent = der_read_tlv(modulus->rest);
        if (!exponent || exponent->tag != 2) return std::nullopt;
        return rsa_public_key(modulus->content, exponent->content);
    }
    return std::nullopt;
}

SignRequest token_sign_request(const KeyKind& kind, ByteSpan data, RsaHash rsa_hash) {
    SignRequest out;
    if (const auto* rsa = std::get_if<RsaKind>(&kind)) {
        const EVP_MD* md = EVP_sha1();
        ByteSpan prefix = kSha1Prefix;
        out.algorithm = "ssh-rsa";
        if (rsa_hash == RsaHash::sha256) {
            md = EVP_sha256(), prefix = kSha256Prefix, out.algorithm = "rsa-sha2-256";
        } else if (rsa_hash == RsaHash::sha512) {
            md = EVP_sha512(), prefix = kSha512Prefix, out.algorithm = "rsa-sha2-512";
        }
        out.data.assign(prefix.begin(), prefix.end());
        const Bytes hash = digest(md, data);
        out.data.insert(out.data.end(), hash.begin(), hash.end());
        out.capacity = rsa->modulus_len;
    } else if (const auto* ec = std::get_if<EcdsaKind>(&kind)) {
        const EVP_MD* md = ec->curve_bits == 256   ? EVP_sha256()
                           : ec->curve_bits == 384 ? EVP_sha384()
                                                   : EVP_sha512();
        out.data = digest(md, data);
        out.algorithm = ec->algorithm;
        out.capacity = 132;
    } else {
        out.data.assign(data.begin(), data.end());
        out.algorithm = "ssh-ed25519";
        out.capacity = 64;
    }
    return out;
}

Result<Bytes> encode_token_signature(const KeyKind& kind, std::string_view algorithm, ByteSpan raw) {
    Bytes blob;
    put_string(blob, algorithm);
    if (std::holds_alternative<Ed25519Kind>(kind)) {
        if (raw.size() != 64) return make_error("bad signature length: " + std::to_string(raw.size()));
        put_string(blob, raw);
    } else if (std::holds_alternative<EcdsaKind>(kind)) {
        if (raw.size() % 2 != 0 || raw.size() < 64 || raw.size() > 132) {
            return make_error("bad signature length: " + std::to_string(raw.size()));
        }
        const std::size_t half = raw.size() / 2;
        Bytes inner;
        put_mpint(inner, raw.first(half));
        put_mpint(inner, raw.subspan(half));
        put_string(blob, inner);
    } else {
        const std::size_t modulus_len = std::get<RsaKind>(kind).modulus_len;
        if (raw.size() > modulus_len) return make_error("bad C_Sign length");
        Bytes padded(modulus_len - raw.size(), 0);
        padded.insert(padded.end(), raw.begin(), raw.end());
        put_string(blob, padded);
    }
    return blob;
}

std::string utf8_lossy(ByteSpan bytes) {
    return text::decode_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quorv::ssh::pkcs11
