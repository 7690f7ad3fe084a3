// The byte formats of token keys: DER items, mpints, public keys built from a token's numbers and
// from X.509 certificates (checked against OpenSSL's own encodings), and the SSH signature blob.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "ssh/pkcs11/wire.hpp"
#include "test_keys.hpp"

namespace quorv::ssh::pkcs11 {
namespace {

using namespace test;

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        if (text[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Reads string i (0-based) of an SSH wire blob.
Bytes ssh_string_at(const Bytes& blob, int index) {
    std::size_t offset = 0;
    for (int i = 0;; ++i) {
        const std::size_t length = (std::size_t{blob.at(offset)} << 24) |
                                   (std::size_t{blob.at(offset + 1)} << 16) |
                                   (std::size_t{blob.at(offset + 2)} << 8) | blob.at(offset + 3);
        if (i == index) return Bytes(blob.begin() + offset + 4, blob.begin() + offset + 4 + length);
        offset += 4 + length;
    }
}

TEST(TokenWire, PutMpint) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"000080", "00000002 0080"}, {"0000", "00000000"},    {"", "00000000"},
        {"7f01", "00000002 7f01"},   {"ff", "00000002 00ff"}, {"000001", "00000001 01"},
    };
    for (const auto& c : cases) {
        Bytes out;
        put_mpint(out, hex(c.in));
        EXPECT_EQ(out, hex(c.out)) << c.in;
    }
}

TEST(TokenWire, DerReadTlv) {
    // Short and long lengths, the indefinite form, too many length bytes, content past the end.
    const Bytes short_form = hex("0403aabbcc dd");
    auto item = der_read_tlv(short_form);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->tag, 0x04);
    EXPECT_EQ(Bytes(item->content.begin(), item->content.end()), hex("aabbcc"));
    EXPECT_EQ(item->rest.size(), 1u);

    Bytes long_form = hex("30820100");
    long_form.resize(4 + 256, 0x11);
    item = der_read_tlv(long_form);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->content.size(), 256u);
    EXPECT_TRUE(item->rest.empty());

    EXPECT_TRUE(der_read_tlv(hex("048101aa")));           // a non-minimal length is taken
    EXPECT_FALSE(der_read_tlv(hex("3080aabb0000")));      // indefinite
    EXPECT_FALSE(der_read_tlv(hex("3085000000000100")));  // five length bytes
    EXPECT_FALSE(der_read_tlv(hex("0405aabb")));          // content cut short
    EXPECT_FALSE(der_read_tlv(hex("04")));                // no length
    EXPECT_FALSE(der_read_tlv(hex("0482ff")));            // length bytes missing
}

TEST(TokenWire, KeysFromNumbersAndFromCertificatesAgree) {
    const PkeyPtr ec(EVP_EC_gen("P-256"));
    const PkeyPtr rsa(EVP_RSA_gen(2048));
    const PkeyPtr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    ASSERT_TRUE(ec && rsa && ed);

    const auto ec_key = ec_public_key_from_point(hex("2A8648CE3D030107"),
                                                 octets_param(ec.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY));
    const auto rsa_key = rsa_public_key(bn_param(rsa.get(), OSSL_PKEY_PARAM_RSA_N),
                                        bn_param(rsa.get(), OSSL_PKEY_PARAM_RSA_E));
    const auto ed_key = ed25519_public_key_from_bytes(octets_param(ed.get(), OSSL_PKEY_PARAM_PUB_KEY));
    ASSERT_TRUE(ec_key && rsa_key && ed_key);
    EXPECT_EQ(ec_key->public_key.algorithm, "ecdsa-sha2-nistp256");
    EXPECT_EQ(std::get<EcdsaKind>(ec_key->kind), (EcdsaKind{256, "ecdsa-sha2-nistp256"}));
    EXPECT_EQ(rsa_key->public_key.algorithm, "ssh-rsa");
    EXPECT_EQ(std::get<RsaKind>(rsa_key->kind).modulus_len, 256u);
    EXPECT_EQ(ed_key->public_key.algorithm, "ssh-ed25519");
    EXPECT_EQ(ed_key->public_key.fingerprint.rfind("SHA256:", 0), 0u);
    EXPECT_EQ(ed_key->public_key.fingerprint.find('='), std::string::npos);

    for (const bool v1 : {true, false}) {
        const auto from_ec = public_key_from_certificate(certificate_der(ec.get(), v1));
        const auto from_rsa = public_key_from_certificate(certificate_der(rsa.get(), v1));
        const auto from_ed = public_key_from_certificate(certificate_der(ed.get(), v1));
        ASSERT_TRUE(from_ec && from_rsa && from_ed) << "v1 " << v1;
        EXPECT_EQ(from_ec->public_key, ec_key->public_key);
        EXPECT_EQ(from_rsa->public_key, rsa_key->public_key);
        EXPECT_EQ(from_ed->public_key, ed_key->public_key);
    }

    // A point that is not on the curve, an unknown curve, a short Ed25519 key.
    Bytes bad_point = octets_param(ec.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY);
    bad_point.back() ^= 1;
    EXPECT_FALSE(ec_public_key_from_point(hex("2A8648CE3D030107"), bad_point));
    EXPECT_FALSE(ec_public_key_from_point(hex("2B8104000A"),
                                          octets_param(ec.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY)));
    EXPECT_FALSE(ed25519_public_key_from_bytes(Bytes(31, 1)));
    EXPECT_FALSE(public_key_from_certificate(hex("3003020101")));
}

TEST(TokenWire, SignRequestHashesAndPrefixes) {
    const Bytes data = {'a', 'b', 'c'};
    struct Case {
        KeyKind kind;
        RsaHash hash;
        const char* algorithm;
        std::size_t data_size;
        std::size_t capacity;
        const char* head;  // the first bytes of what the token signs
    } cases[] = {
        {RsaKind{256}, RsaHash::sha1, "ssh-rsa", 15 + 20, 256, "3021300906052b0e03021a05000414a9993e36"},
        {RsaKind{256}, RsaHash::sha256, "rsa-sha2-256", 19 + 32, 256,
         "3031300d060960864801650304020105000420ba7816bf"},
        {RsaKind{384}, RsaHash::sha512, "rsa-sha2-512", 19 + 64, 384,
         "3051300d060960864801650304020305000440ddaf35a1"},
        {EcdsaKind{256, "ecdsa-sha2-nistp256"}, RsaHash::sha1, "ecdsa-sha2-nistp256", 32, 132, "ba7816bf"},
        {EcdsaKind{384, "ecdsa-sha2-nistp384"}, RsaHash::sha1, "ecdsa-sha2-nistp384", 48, 132, "cb00753f"},
        {EcdsaKind{521, "ecdsa-sha2-nistp521"}, RsaHash::sha1, "ecdsa-sha2-nistp521", 64, 132, "ddaf35a1"},
        {Ed25519Kind{}, RsaHash::sha512, "ssh-ed25519", 3, 64, "616263"},
    };
    for (const auto& c : cases) {
        const auto request = token_sign_request(c.kind, data, c.hash);
        EXPECT_EQ(request.algorithm, c.algorithm);
        EXPECT_EQ(request.data.size(), c.data_size) << c.algorithm;
        EXPECT_EQ(request.capacity, c.capacity) << c.algorithm;
        const Bytes head = hex(c.head);
        EXPECT_EQ(Bytes(request.data.begin(), request.data.begin() + head.size()), head) << c.algorithm;
    }
}

TEST(TokenWire, SignatureBlobs) {
    // RSA: a short signature is padded to the modulus length; a long one is refused.
    const auto rsa = encode_token_signature(RsaKind{256}, "rsa-sha2-256", Bytes(255, 0x42));
    ASSERT_TRUE(rsa);
    EXPECT_EQ(ssh_string_at(*rsa, 0), Bytes({'r', 's', 'a', '-', 's', 'h', 'a', '2', '-', '2', '5', '6'}));
    Bytes padded(256, 0x42);
    padded[0] = 0;
    EXPECT_EQ(ssh_string_at(*rsa, 1), padded);
    EXPECT_EQ(encode_token_signature(RsaKind{256}, "ssh-rsa", Bytes(257, 1)).error().message,
              "bad C_Sign length");

    // ECDSA: r and s halves as mpints, r with a high bit gets its zero byte.
    Bytes raw(64, 0x01);
    raw[0] = 0x80;
    raw[32] = 0x00;
    const auto ec = encode_token_signature(EcdsaKind{256, "ecdsa-sha2-nistp256"}, "ecdsa-sha2-nistp256", raw);
    ASSERT_TRUE(ec);
    Bytes inner;
    put_mpint(inner, std::span(raw).first(32));
    put_mpint(inner, std::span(raw).subspan(32));
    EXPECT_EQ(ssh_string_at(*ec, 1), inner);
    EXPECT_EQ(inner[4], 0x00);                  // r's sign byte
    EXPECT_EQ(inner.size(), 4 + 33 + 4 + 31u);  // s lost its leading zero byte

    const EcdsaKind p256{256, "ecdsa-sha2-nistp256"};
    for (const std::size_t n : {std::size_t{62}, std::size_t{63}, std::size_t{134}}) {
        EXPECT_EQ(encode_token_signature(p256, "ecdsa-sha2-nistp256", Bytes(n, 1)).error().message,
                  "bad signature length: " + std::to_string(n));
    }
    EXPECT_TRUE(encode_token_signature(p256, "ecdsa-sha2-nistp521", Bytes(132, 1)));

    // Ed25519: exactly 64 bytes.
    EXPECT_TRUE(encode_token_signature(Ed25519Kind{}, "ssh-ed25519", Bytes(64, 1)));
    EXPECT_EQ(encode_token_signature(Ed25519Kind{}, "ssh-ed25519", Bytes(63, 1)).error().message,
              "bad signature length: 63");
}

TEST(TokenWire, LabelsWithBrokenUtf8) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"6b6579", "key"},
        {"6b ff 79", "k\xEF\xBF\xBDy"},
        {"c3a9", "\xC3\xA9"},
        {"e282 41",
         "\xEF\xBF\xBD"
         "A"},                                               // a cut three-byte sequence is one replacement
        {"eda080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"f09f9880", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(hex(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace quorv::ssh::pkcs11
