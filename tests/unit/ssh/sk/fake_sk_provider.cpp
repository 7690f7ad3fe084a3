// A security-key provider library for the tests: software keys, no device. It implements the
// OpenSSH provider interface (sk_api_version, sk_enroll, sk_sign, sk_load_resident_keys) so that
// `ssh-keygen -t ecdsa-sk|ed25519-sk -w <this library>` makes keys with it and the login signs with
// it. The key handle carries the private key itself (a fake has nothing to protect).
//
// Steered by the environment of the process that loads it:
//   QUORV_FAKE_SK_RESULT  a code sk_sign answers instead of signing (-2, -4, ...)
//   QUORV_FAKE_SK_PIN     the PIN sk_sign wants; without it, or with another one, it answers -3
//   QUORV_FAKE_SK_NULL    "1": sk_sign answers 0 without a response
//   QUORV_FAKE_SK_LOG     a file that gets one line per sk_sign call: "sign <alg> <pin or ->"
// Built with FAKE_SK_VERSION for other interface versions and FAKE_SK_NO_ENROLL without sk_enroll.
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef FAKE_SK_VERSION
// The build can set another value beforehand, so that one source gives libraries that report
// different interface versions.
#define FAKE_SK_VERSION 0x000a0000u
#endif

namespace {

// sk_enroll is the one user of this constant, and of generate and public_point below. A build
// without sk_enroll would warn about them if they were not marked.
[[maybe_unused]] constexpr std::uint32_t kEcdsa = 0;
constexpr std::uint32_t kEd25519 = 1;
// Each key handle starts with these eight bytes, and sk_sign turns down a handle without them
// before it tries to parse a key.
constexpr unsigned char kMagic[8] = {'Q', 'F', 'A', 'K', 'E', 'S', 'K', '1'};

// The caller reads this memory through its own declaration of the struct, so the order and types
// of the fields must stay as the OpenSSH provider interface has them.
struct EnrollResponse {
    std::uint8_t flags;
    std::uint8_t* public_key;
    std::size_t public_key_len;
    std::uint8_t* key_handle;
    std::size_t key_handle_len;
    std::uint8_t* signature;
    std::size_t signature_len;
    std::uint8_t* attestation_cert;
    std::size_t attestation_cert_len;
    std::uint8_t* authdata;
    std::size_t authdata_len;
};

// For Ed25519 the whole signature travels in sig_r while sig_s stays null with length 0; for ECDSA
// the two fields carry r and s.
struct SignResponse {
    std::uint8_t flags;
    std::uint32_t counter;
    std::uint8_t* sig_r;
    std::size_t sig_r_len;
    std::uint8_t* sig_s;
    std::size_t sig_s_len;
};

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The buffer comes from malloc because it goes to the caller, who releases it with free. Empty
// input still asks for one byte, since malloc(0) may return null and would look like a failure.
std::uint8_t* copy_out(const std::vector<unsigned char>& bytes) {
    auto* out = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (out && !bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

// The file is opened and closed for each line, so a test can read the entry as soon as sk_sign has
// returned. Without the variable nothing is written.
void log_line(const std::string& line) {
    const char* path = std::getenv("QUORV_FAKE_SK_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A failed generation gives a null key, which ends up as an empty Pkey for the caller to test.
[[maybe_unused]] Pkey generate(std::uint32_t alg) {
    EVP_PKEY* key = alg == kEd25519 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return Pkey(key);
}

// 128 bytes leave room for both kinds: 32 for a raw Ed25519 key and 65 for an uncompressed P-256
// point. The result is cut to the real length, and an empty vector means failure.
[[maybe_unused]] std::vector<unsigned char> public_point(EVP_PKEY* key, std::uint32_t alg) {
    std::vector<unsigned char> out(128);
    std::size_t len = out.size();
    const int ok = alg == kEd25519 ? EVP_PKEY_get_raw_public_key(key, out.data(), &len)
                                   : EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                                                     out.data(), out.size(), &len);
    if (!ok) return {};
    out.resize(len);
    return out;
}

std::vector<unsigned char> sign_bytes(EVP_PKEY* key, std::uint32_t alg,
                                      const std::vector<unsigned char>& msg) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<unsigned char> sig;
    // Ed25519 does its own hashing and must get no digest here; ECDSA signs the SHA-256 of the
    // message.
    if (EVP_DigestSignInit(ctx, nullptr, alg == kEd25519 ? nullptr : EVP_sha256(), nullptr, key) == 1) {
        std::size_t len = 0;
        // The first call, without a buffer, gives the largest possible length. A DER signature for
        // P-256 can come out shorter, so the vector is resized again after the real call;
        // otherwise stray zero bytes would follow it.
        if (EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size()) == 1) {
            sig.resize(len);
            if (EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) == 1)
                sig.resize(len);
            else
                sig.clear();
        }
    }
    EVP_MD_CTX_free(ctx);
    return sig;
}

std::vector<unsigned char> sha256_of(const void* data, std::size_t len) {
    std::vector<unsigned char> out(SHA256_DIGEST_LENGTH);
    SHA256(static_cast<const unsigned char*>(data), len, out.data());
    return out;
}

}  // namespace

extern "C" {

// The attribute keeps the function visible to the loader even when the library is built with
// hidden symbols.
__attribute__((visibility("default"))) std::uint32_t sk_api_version(void) {
    return FAKE_SK_VERSION;
}

#ifndef FAKE_SK_NO_ENROLL
// The handle returned is the magic followed by the private key in DER, so sk_sign needs no store
// to find the key again. An algorithm other than the two known ones, or a missing argument,
// answers -2; a failure while making the key answers -1.
__attribute__((visibility("default"))) int sk_enroll(std::uint32_t alg, const std::uint8_t*, std::size_t,
                                                     const char* application, std::uint8_t flags, const char*,
                                                     void**, EnrollResponse** response) {
    if (!response || !application || (alg != kEcdsa && alg != kEd25519)) return -2;
    *response = nullptr;
    Pkey key = generate(alg);
    if (!key) return -1;
    unsigned char* der = nullptr;
    const int der_len = i2d_PrivateKey(key.get(), &der);
    if (der_len <= 0) return -1;
    std::vector<unsigned char> handle(kMagic, kMagic + sizeof kMagic);
    handle.insert(handle.end(), der, der + der_len);
    // The DER copy holds the private key, so it is wiped as it is freed. This has to come after
    // the insert above, which reads it.
    OPENSSL_clear_free(der, static_cast<std::size_t>(der_len));
    const auto pub = public_point(key.get(), alg);
    if (pub.empty()) return -1;
    // calloc leaves the fields not set below, those for the signature, certificate and
    // authenticator data, at null and 0.
    auto* r = static_cast<EnrollResponse*>(std::calloc(1, sizeof(EnrollResponse)));
    r->flags = flags;
    r->public_key = copy_out(pub);
    r->public_key_len = pub.size();
    r->key_handle = copy_out(handle);
    r->key_handle_len = handle.size();
    *response = r;
    return 0;
}
#endif

__attribute__((visibility("default"))) int sk_load_resident_keys(const char*, void**, void***,
                                                                 std::size_t* count) {
    // The count is cleared as well, so a caller that reads it in spite of the error finds no keys.
    if (count) *count = 0;
    return -2;
}

__attribute__((visibility("default"))) int sk_sign(std::uint32_t alg, const std::uint8_t* data,
                                                   std::size_t data_len, const char* application,
                                                   const std::uint8_t* key_handle, std::size_t key_handle_len,
                                                   std::uint8_t flags, const char* pin, void**,
                                                   SignResponse** response) {
    // Logging comes before every check, so calls that are refused or answered with a forced code
    // leave a line too.
    log_line("sign " + std::to_string(alg) + " " + (pin ? std::string(pin) : std::string("-")));
    if (!response) return -1;
    *response = nullptr;
    // A forced code comes first and hides the PIN and null switches. The value is taken as a
    // number, so "-4" gives -4 and text without digits gives 0, with the response left null.
    if (const char* code = std::getenv("QUORV_FAKE_SK_RESULT")) return std::atoi(code);
    if (const char* wanted = std::getenv("QUORV_FAKE_SK_PIN")) {
        if (!pin || std::strcmp(pin, wanted) != 0) return -3;
    }
    if (const char* null_answer = std::getenv("QUORV_FAKE_SK_NULL");
        null_answer && std::string(null_answer) == "1")
        return 0;
    // The length is tested first, so that memcmp has its eight bytes to read and at least one byte
    // is left for the key.
    if (key_handle_len <= sizeof kMagic || std::memcmp(key_handle, kMagic, sizeof kMagic) != 0) return -1;
    const unsigned char* der = key_handle + sizeof kMagic;
    // The parser moves the pointer it is given, which is why it gets the local der and not
    // key_handle.
    Pkey key(d2i_AutoPrivateKey(nullptr, &der, static_cast<long>(key_handle_len - sizeof kMagic)));
    if (!key) return -1;
    const bool is_ed25519 = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519;
    // The key's own type must agree with the algorithm asked for; an Ed25519 handle with the ECDSA
    // number is refused.
    if (is_ed25519 != (alg == kEd25519)) return -1;

    // What an authenticator signs: SHA-256 of the application, flags, counter, SHA-256 of the data.
    const std::uint8_t out_flags = static_cast<std::uint8_t>((flags & 0x01) | (pin ? 0x04 : 0x00));
    const std::uint32_t counter = 42;
    std::vector<unsigned char> msg = sha256_of(application, std::strlen(application));
    msg.push_back(out_flags);
    // The counter goes in as four bytes, highest first: 42 becomes 00 00 00 2a. With the two
    // hashes and the flag byte the message has 32 + 1 + 4 + 32 = 69 bytes, and the checking side
    // must build the same ones.
    for (int shift = 24; shift >= 0; shift -= 8) msg.push_back(static_cast<unsigned char>(counter >> shift));
    const auto data_hash = sha256_of(data, data_len);
    msg.insert(msg.end(), data_hash.begin(), data_hash.end());

    const auto sig = sign_bytes(key.get(), alg, msg);
    if (sig.empty()) return -1;
    auto* r = static_cast<SignResponse*>(std::calloc(1, sizeof(SignResponse)));
    r->flags = out_flags;
    r->counter = counter;
    if (is_ed25519) {
        r->sig_r = copy_out(sig);
        r->sig_r_len = sig.size();
    } else {
        // OpenSSL gives an ECDSA signature as one DER structure, but the interface wants r and s
        // as separate big-endian numbers. BN_num_bytes counts no leading zero bytes, so either
        // part may be shorter than 32 bytes.
        const unsigned char* p = sig.data();
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
        if (!parsed) {
            std::free(r);
            return -1;
        }
        const BIGNUM* br = ECDSA_SIG_get0_r(parsed);
        const BIGNUM* bs = ECDSA_SIG_get0_s(parsed);
        std::vector<unsigned char> rb(static_cast<std::size_t>(BN_num_bytes(br)));
        std::vector<unsigned char> sb(static_cast<std::size_t>(BN_num_bytes(bs)));
        BN_bn2bin(br, rb.data());
        BN_bn2bin(bs, sb.data());
        // br and bs point into parsed, so it may be freed only after both numbers have been
        // written out.
        ECDSA_SIG_free(parsed);
        r->sig_r = copy_out(rb);
        r->sig_r_len = rb.size();
        r->sig_s = copy_out(sb);
        r->sig_s_len = sb.size();
    }
    *response = r;
    return 0;
}

}  // extern "C"
