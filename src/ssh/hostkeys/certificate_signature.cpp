/*
 * Checks the CA signature inside an OpenSSH certificate. A bounds-checked cursor walks the wire
 * fields to find the signature key, the signature and the length of the signed part; the key is
 * then rebuilt as an OpenSSL object and the signature checked over those bytes. Views borrow from
 * the caller's blob throughout, and only the algorithm name is copied into the result. A
 * certificate that cannot be walked gives no result, while one that walks but fails the check
 * gives a result with `verifies` false.
 */
#include "ssh/hostkeys/certificate_signature.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string_view>
#include <vector>

namespace quorv::ssh::hostkeys {

namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Reads SSH wire fields from the front of a buffer.
class Walker {
  public:
    // Keeps `pos_` at or below the buffer size, so the unsigned subtraction in the bounds checks
    // cannot wrap. Returned views point into the buffer and must not outlive it.
    explicit Walker(View data) : data_(data) {}
    std::size_t position() const { return pos_; }
    std::optional<View> string() {
        auto length = u32();
        // The length prefix is already consumed when this fails, so a walker is not to be reused
        // after a failed read.
        if (!length || data_.size() - pos_ < *length) return std::nullopt;
        View out = data_.subspan(pos_, *length);
        pos_ += *length;
        return out;
    }
    std::optional<std::uint32_t> u32() {
        if (data_.size() - pos_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        // Big-endian: bytes 00 00 01 02 give 258.
        for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return v;
    }
    bool skip(std::size_t n) {
        if (data_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool skip_strings(int n) {
        for (int i = 0; i < n; ++i)
            if (!string()) return false;
        return true;
    }
    bool at_end() const { return pos_ == data_.size(); }

  private:
    View data_;
    std::size_t pos_ = 0;
};

std::string_view text(View v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// Number of key fields after the nonce, by certificate type name.
std::optional<int> certified_key_fields(std::string_view type) {
    // RSA has two fields, exponent and modulus. The sk types carry an application string on top of
    // the plain key's fields, hence 3 against 2 for ECDSA and 2 against 1 for Ed25519. An unlisted
    // type has no known layout and ends the walk.
    if (type == "ssh-rsa-cert-v01@openssh.com") return 2;
    if (type.starts_with("ecdsa-sha2-nistp") && type.ends_with("-cert-v01@openssh.com")) return 2;
    if (type == "ssh-ed25519-cert-v01@openssh.com") return 1;
    if (type == "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com") return 3;
    if (type == "sk-ssh-ed25519-cert-v01@openssh.com") return 2;
    if (type == "ssh-dss-cert-v01@openssh.com") return 4;
    return std::nullopt;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Builds a public key from the collected parameters, or returns null on any failure. The builder
// holds references to big numbers and strings until it is converted here, so callers must keep
// those alive across this call.
Pkey pkey_from_params(const char* type, OSSL_PARAM_BLD* builder) {
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder),
                                                                   &OSSL_PARAM_free);
    if (!params) return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Pkey(key);
}

using Builder = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;

Pkey rsa_key(View e, View n) {
    Builder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    // The bytes are read as an unsigned big-endian number, so the leading zero an mpint may carry
    // does not change the value.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> be(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr),
                                                   &BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr),
                                                   &BN_free);
    if (!builder || !be || !bn || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return nullptr;
    return pkey_from_params("RSA", builder.get());
}

Pkey ec_key(std::string_view curve, View point) {
    // SSH and OpenSSL name the same curves differently. An unknown name yields no key instead of a
    // default curve.
    const char* group = curve == "nistp256"   ? "P-256"
                        : curve == "nistp384" ? "P-384"
                        : curve == "nistp521" ? "P-521"
                                              : nullptr;
    if (group == nullptr) return nullptr;
    Builder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return nullptr;
    return pkey_from_params("EC", builder.get());
}

bool verify_digest(EVP_PKEY* key, const EVP_MD* md, View data, View signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) <= 0) return false;
    // One call over the whole data, as Ed25519 requires; its `md` is null because the scheme does
    // its own hashing. Only 1 means a match: 0 is a bad signature and negative values are errors.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// ECDSA signatures travel as two mpints; OpenSSL wants DER.
std::optional<Bytes> ecdsa_der(View blob) {
    Walker w(blob);
    auto r = w.string();
    auto s = w.string();
    // Bytes left over after the second number make the signature invalid.
    if (!r || !s || !w.at_end()) return std::nullopt;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
    BIGNUM* br = BN_bin2bn(r->data(), static_cast<int>(r->size()), nullptr);
    BIGNUM* bs = BN_bin2bn(s->data(), static_cast<int>(s->size()), nullptr);
    // On success the signature object takes ownership of both numbers, so they are freed by hand
    // only in this branch. `BN_free` accepts null, which covers a failed allocation of either one.
    if (!sig || br == nullptr || bs == nullptr || ECDSA_SIG_set0(sig.get(), br, bs) != 1) {
        BN_free(br);
        BN_free(bs);
        return std::nullopt;
    }
    // Starting from null makes OpenSSL allocate the output buffer, which is copied and then
    // released with its own free function.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0) return std::nullopt;
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// Picks the check from the type named inside the signature key, and requires the signature's
// algorithm to fit that type. Types without a branch, such as the sk ones and DSA, return false.
bool verify(View signature_key, std::string_view algorithm, View signature_blob, View signed_part) {
    Walker key(signature_key);
    auto key_type = key.string();
    if (!key_type) return false;
    const std::string_view type = text(*key_type);
    if (type == "ssh-ed25519") {
        auto pk = key.string();
        if (!pk || pk->size() != 32 || algorithm != "ssh-ed25519") return false;
        Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk->data(), pk->size()));
        return pkey && verify_digest(pkey.get(), nullptr, signed_part, signature_blob);
    }
    if (type == "ssh-rsa") {
        auto e = key.string();
        auto n = key.string();
        if (!e || !n) return false;
        // An RSA key keeps the type "ssh-rsa" whichever hash was used, so the hash comes from the
        // algorithm name. An unknown name leaves `md` null and fails below.
        const EVP_MD* md = algorithm == "rsa-sha2-256"   ? EVP_sha256()
                           : algorithm == "rsa-sha2-512" ? EVP_sha512()
                           : algorithm == "ssh-rsa"      ? EVP_sha1()
                                                         : nullptr;
        Pkey pkey = rsa_key(*e, *n);
        return md != nullptr && pkey && verify_digest(pkey.get(), md, signed_part, signature_blob);
    }
    if (type.starts_with("ecdsa-sha2-") && algorithm == type) {
        auto curve = key.string();
        auto point = key.string();
        if (!curve || !point) return false;
        const std::string_view name = text(*curve);
        // The curve named in the key selects both the group and the hash: nistp384 goes with P-384
        // and SHA-384.
        const EVP_MD* md = name == "nistp256"   ? EVP_sha256()
                           : name == "nistp384" ? EVP_sha384()
                           : name == "nistp521" ? EVP_sha512()
                                                : nullptr;
        Pkey pkey = ec_key(name, *point);
        auto der = ecdsa_der(signature_blob);
        return md != nullptr && pkey && der && verify_digest(pkey.get(), md, signed_part, *der);
    }
    return false;
}

}  // namespace

std::optional<CertificateSignature> certificate_signature(std::span<const std::uint8_t> blob) {
    Walker w(blob);
    auto type = w.string();
    if (!type) return std::nullopt;
    // For RSA this skips 3 strings (nonce and two key fields), 12 bytes (64-bit serial, 32-bit
    // type), 2 strings, 16 bytes (two 64-bit times) and 3 strings, which puts the cursor at the
    // signature key.
    auto fields = certified_key_fields(text(*type));
    // nonce, key fields, serial, type, key id, principals, validity, options, extensions, reserved
    if (!fields || !w.skip_strings(1 + *fields) || !w.skip(8 + 4) || !w.skip_strings(2) || !w.skip(16) ||
        !w.skip_strings(3))
        return std::nullopt;
    auto signature_key = w.string();
    // Must be taken between these two reads: the signed part runs from the first byte through the
    // signature key and excludes the signature itself.
    const std::size_t signed_length = w.position();
    auto signature = w.string();
    if (!signature_key || !signature || !w.at_end()) return std::nullopt;
    // The signature field is itself a nested pair of strings, algorithm name and raw signature.
    Walker s(*signature);
    auto algorithm = s.string();
    auto signature_blob = s.string();
    if (!algorithm || !signature_blob) return std::nullopt;
    CertificateSignature out;
    out.algorithm = std::string(text(*algorithm));
    out.verifies = verify(*signature_key, out.algorithm, *signature_blob, blob.subspan(0, signed_length));
    return out;
}

}  // namespace quorv::ssh::hostkeys
